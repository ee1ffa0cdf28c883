#include <vyr/ts/descriptor/DvbText.h>

#include <qen/Log.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace Vyr {
namespace {

constexpr uint8_t FIRST_CHARACTER = 0x20;
/// A NUL ends the text, as it does a C string: some senders pad their names with them.
constexpr char END_OF_TEXT = 0;
constexpr uint8_t ISO_8859_SELECTOR = 0x10;
/// Selectors 0x01 to 0x0B stand for ISO 8859-5 to ISO 8859-15.
constexpr unsigned SELECTOR_TO_ISO_8859 = 4;

// ETSI EN 300 468, A.1: the control codes, 0x80 to 0x9F in a table of one byte, 0xE080 to 0xE09F in one of two
constexpr uint8_t FIRST_CONTROL_CODE = 0x80;
constexpr uint8_t LAST_CONTROL_CODE = 0x9F;
constexpr uint8_t LINE_BREAK = 0x8A;
constexpr uint8_t TWO_BYTE_CONTROL_ROW = 0xE0;

/// How the bytes of a table form characters.
enum class Layout_e {
    OneByte,
    TwoBytes,
    /// A byte below 0x80 is a character, and one of 0x80 to 0x9F a control code (no character of the table begins
    /// with one); any other begins one of two bytes.
    AsciiOrTwoBytes,
    Utf8,
};

struct CharacterTable_t {
    std::string name; ///< For iconv; empty for the default table.
    size_t selectorSize;
    Layout_e layout = Layout_e::OneByte;
};

// ETSI EN 300 468, Figure A.1: the characters 0xA0 to 0xFF of the default table, a superset of ISO/IEC 6937 with the
// euro sign; 0 where it has none, or a non-spacing diacritical mark (0xC1 to 0xCF).
constexpr std::array<char16_t, 0x60> DEFAULT_TABLE_UPPER_HALF = {
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AC, 0x00A5, 0,      0x00A7, // 0xA0
    0x00A4, 0x2018, 0x201C, 0x00AB, 0x2190, 0x2191, 0x2192, 0x2193, // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00F7, 0x2019, 0x201D, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // 0xB8
    0,      0,      0,      0,      0,      0,      0,      0,      // 0xC0
    0,      0,      0,      0,      0,      0,      0,      0,      // 0xC8
    0x2015, 0x00B9, 0x00AE, 0x00A9, 0x2122, 0x266A, 0x00AC, 0x00A6, // 0xD0
    0,      0,      0,      0,      0x215B, 0x215C, 0x215D, 0x215E, // 0xD8
    0x2126, 0x00C6, 0x0110, 0x00AA, 0x0126, 0,      0x0132, 0x013F, // 0xE0
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149, // 0xE8
    0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140, // 0xF0
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x0167, 0x014B, 0x00AD, // 0xF8
};

constexpr uint8_t FIRST_DIACRITIC = 0xC1;
constexpr uint8_t LAST_DIACRITIC = 0xCF;

/// A non-spacing diacritical mark of the default table and the character that it stands before.
struct Composition_t {
    uint8_t diacritic;
    char base;
    char16_t character;
};

// ISO/IEC 6937: a mark before SPACE is the mark alone; before a letter, the letter that Unicode composes of the two.
// Sorted by mark, then by base.
constexpr Composition_t COMPOSITIONS[] = {
    {0xC1, ' ', 0x0060}, {0xC1, 'A', 0x00C0}, {0xC1, 'E', 0x00C8}, {0xC1, 'I', 0x00CC}, {0xC1, 'N', 0x01F8},
    {0xC1, 'O', 0x00D2}, {0xC1, 'U', 0x00D9}, {0xC1, 'W', 0x1E80}, {0xC1, 'Y', 0x1EF2}, {0xC1, 'a', 0x00E0},
    {0xC1, 'e', 0x00E8}, {0xC1, 'i', 0x00EC}, {0xC1, 'n', 0x01F9}, {0xC1, 'o', 0x00F2}, {0xC1, 'u', 0x00F9},
    {0xC1, 'w', 0x1E81}, {0xC1, 'y', 0x1EF3}, {0xC2, ' ', 0x00B4}, {0xC2, 'A', 0x00C1}, {0xC2, 'C', 0x0106},
    {0xC2, 'E', 0x00C9}, {0xC2, 'G', 0x01F4}, {0xC2, 'I', 0x00CD}, {0xC2, 'K', 0x1E30}, {0xC2, 'L', 0x0139},
    {0xC2, 'M', 0x1E3E}, {0xC2, 'N', 0x0143}, {0xC2, 'O', 0x00D3}, {0xC2, 'P', 0x1E54}, {0xC2, 'R', 0x0154},
    {0xC2, 'S', 0x015A}, {0xC2, 'U', 0x00DA}, {0xC2, 'W', 0x1E82}, {0xC2, 'Y', 0x00DD}, {0xC2, 'Z', 0x0179},
    {0xC2, 'a', 0x00E1}, {0xC2, 'c', 0x0107}, {0xC2, 'e', 0x00E9}, {0xC2, 'g', 0x01F5}, {0xC2, 'i', 0x00ED},
    {0xC2, 'k', 0x1E31}, {0xC2, 'l', 0x013A}, {0xC2, 'm', 0x1E3F}, {0xC2, 'n', 0x0144}, {0xC2, 'o', 0x00F3},
    {0xC2, 'p', 0x1E55}, {0xC2, 'r', 0x0155}, {0xC2, 's', 0x015B}, {0xC2, 'u', 0x00FA}, {0xC2, 'w', 0x1E83},
    {0xC2, 'y', 0x00FD}, {0xC2, 'z', 0x017A}, {0xC3, ' ', 0x005E}, {0xC3, 'A', 0x00C2}, {0xC3, 'C', 0x0108},
    {0xC3, 'E', 0x00CA}, {0xC3, 'G', 0x011C}, {0xC3, 'H', 0x0124}, {0xC3, 'I', 0x00CE}, {0xC3, 'J', 0x0134},
    {0xC3, 'O', 0x00D4}, {0xC3, 'S', 0x015C}, {0xC3, 'U', 0x00DB}, {0xC3, 'W', 0x0174}, {0xC3, 'Y', 0x0176},
    {0xC3, 'Z', 0x1E90}, {0xC3, 'a', 0x00E2}, {0xC3, 'c', 0x0109}, {0xC3, 'e', 0x00EA}, {0xC3, 'g', 0x011D},
    {0xC3, 'h', 0x0125}, {0xC3, 'i', 0x00EE}, {0xC3, 'j', 0x0135}, {0xC3, 'o', 0x00F4}, {0xC3, 's', 0x015D},
    {0xC3, 'u', 0x00FB}, {0xC3, 'w', 0x0175}, {0xC3, 'y', 0x0177}, {0xC3, 'z', 0x1E91}, {0xC4, ' ', 0x007E},
    {0xC4, 'A', 0x00C3}, {0xC4, 'E', 0x1EBC}, {0xC4, 'I', 0x0128}, {0xC4, 'N', 0x00D1}, {0xC4, 'O', 0x00D5},
    {0xC4, 'U', 0x0168}, {0xC4, 'V', 0x1E7C}, {0xC4, 'Y', 0x1EF8}, {0xC4, 'a', 0x00E3}, {0xC4, 'e', 0x1EBD},
    {0xC4, 'i', 0x0129}, {0xC4, 'n', 0x00F1}, {0xC4, 'o', 0x00F5}, {0xC4, 'u', 0x0169}, {0xC4, 'v', 0x1E7D},
    {0xC4, 'y', 0x1EF9}, {0xC5, ' ', 0x00AF}, {0xC5, 'A', 0x0100}, {0xC5, 'E', 0x0112}, {0xC5, 'G', 0x1E20},
    {0xC5, 'I', 0x012A}, {0xC5, 'O', 0x014C}, {0xC5, 'U', 0x016A}, {0xC5, 'Y', 0x0232}, {0xC5, 'a', 0x0101},
    {0xC5, 'e', 0x0113}, {0xC5, 'g', 0x1E21}, {0xC5, 'i', 0x012B}, {0xC5, 'o', 0x014D}, {0xC5, 'u', 0x016B},
    {0xC5, 'y', 0x0233}, {0xC6, ' ', 0x02D8}, {0xC6, 'A', 0x0102}, {0xC6, 'E', 0x0114}, {0xC6, 'G', 0x011E},
    {0xC6, 'I', 0x012C}, {0xC6, 'O', 0x014E}, {0xC6, 'U', 0x016C}, {0xC6, 'a', 0x0103}, {0xC6, 'e', 0x0115},
    {0xC6, 'g', 0x011F}, {0xC6, 'i', 0x012D}, {0xC6, 'o', 0x014F}, {0xC6, 'u', 0x016D}, {0xC7, ' ', 0x02D9},
    {0xC7, 'A', 0x0226}, {0xC7, 'B', 0x1E02}, {0xC7, 'C', 0x010A}, {0xC7, 'D', 0x1E0A}, {0xC7, 'E', 0x0116},
    {0xC7, 'F', 0x1E1E}, {0xC7, 'G', 0x0120}, {0xC7, 'H', 0x1E22}, {0xC7, 'I', 0x0130}, {0xC7, 'M', 0x1E40},
    {0xC7, 'N', 0x1E44}, {0xC7, 'O', 0x022E}, {0xC7, 'P', 0x1E56}, {0xC7, 'R', 0x1E58}, {0xC7, 'S', 0x1E60},
    {0xC7, 'T', 0x1E6A}, {0xC7, 'W', 0x1E86}, {0xC7, 'X', 0x1E8A}, {0xC7, 'Y', 0x1E8E}, {0xC7, 'Z', 0x017B},
    {0xC7, 'a', 0x0227}, {0xC7, 'b', 0x1E03}, {0xC7, 'c', 0x010B}, {0xC7, 'd', 0x1E0B}, {0xC7, 'e', 0x0117},
    {0xC7, 'f', 0x1E1F}, {0xC7, 'g', 0x0121}, {0xC7, 'h', 0x1E23}, {0xC7, 'm', 0x1E41}, {0xC7, 'n', 0x1E45},
    {0xC7, 'o', 0x022F}, {0xC7, 'p', 0x1E57}, {0xC7, 'r', 0x1E59}, {0xC7, 's', 0x1E61}, {0xC7, 't', 0x1E6B},
    {0xC7, 'w', 0x1E87}, {0xC7, 'x', 0x1E8B}, {0xC7, 'y', 0x1E8F}, {0xC7, 'z', 0x017C}, {0xC8, ' ', 0x00A8},
    {0xC8, 'A', 0x00C4}, {0xC8, 'E', 0x00CB}, {0xC8, 'H', 0x1E26}, {0xC8, 'I', 0x00CF}, {0xC8, 'O', 0x00D6},
    {0xC8, 'U', 0x00DC}, {0xC8, 'W', 0x1E84}, {0xC8, 'X', 0x1E8C}, {0xC8, 'Y', 0x0178}, {0xC8, 'a', 0x00E4},
    {0xC8, 'e', 0x00EB}, {0xC8, 'h', 0x1E27}, {0xC8, 'i', 0x00EF}, {0xC8, 'o', 0x00F6}, {0xC8, 't', 0x1E97},
    {0xC8, 'u', 0x00FC}, {0xC8, 'w', 0x1E85}, {0xC8, 'x', 0x1E8D}, {0xC8, 'y', 0x00FF}, {0xCA, ' ', 0x02DA},
    {0xCA, 'A', 0x00C5}, {0xCA, 'U', 0x016E}, {0xCA, 'a', 0x00E5}, {0xCA, 'u', 0x016F}, {0xCA, 'w', 0x1E98},
    {0xCA, 'y', 0x1E99}, {0xCB, ' ', 0x00B8}, {0xCB, 'C', 0x00C7}, {0xCB, 'D', 0x1E10}, {0xCB, 'E', 0x0228},
    {0xCB, 'G', 0x0122}, {0xCB, 'H', 0x1E28}, {0xCB, 'K', 0x0136}, {0xCB, 'L', 0x013B}, {0xCB, 'N', 0x0145},
    {0xCB, 'R', 0x0156}, {0xCB, 'S', 0x015E}, {0xCB, 'T', 0x0162}, {0xCB, 'c', 0x00E7}, {0xCB, 'd', 0x1E11},
    {0xCB, 'e', 0x0229}, {0xCB, 'g', 0x0123}, {0xCB, 'h', 0x1E29}, {0xCB, 'k', 0x0137}, {0xCB, 'l', 0x013C},
    {0xCB, 'n', 0x0146}, {0xCB, 'r', 0x0157}, {0xCB, 's', 0x015F}, {0xCB, 't', 0x0163}, {0xCD, ' ', 0x02DD},
    {0xCD, 'O', 0x0150}, {0xCD, 'U', 0x0170}, {0xCD, 'o', 0x0151}, {0xCD, 'u', 0x0171}, {0xCE, ' ', 0x02DB},
    {0xCE, 'A', 0x0104}, {0xCE, 'E', 0x0118}, {0xCE, 'I', 0x012E}, {0xCE, 'O', 0x01EA}, {0xCE, 'U', 0x0172},
    {0xCE, 'a', 0x0105}, {0xCE, 'e', 0x0119}, {0xCE, 'i', 0x012F}, {0xCE, 'o', 0x01EB}, {0xCE, 'u', 0x0173},
    {0xCF, ' ', 0x02C7}, {0xCF, 'A', 0x01CD}, {0xCF, 'C', 0x010C}, {0xCF, 'D', 0x010E}, {0xCF, 'E', 0x011A},
    {0xCF, 'G', 0x01E6}, {0xCF, 'H', 0x021E}, {0xCF, 'I', 0x01CF}, {0xCF, 'K', 0x01E8}, {0xCF, 'L', 0x013D},
    {0xCF, 'N', 0x0147}, {0xCF, 'O', 0x01D1}, {0xCF, 'R', 0x0158}, {0xCF, 'S', 0x0160}, {0xCF, 'T', 0x0164},
    {0xCF, 'U', 0x01D3}, {0xCF, 'Z', 0x017D}, {0xCF, 'a', 0x01CE}, {0xCF, 'c', 0x010D}, {0xCF, 'd', 0x010F},
    {0xCF, 'e', 0x011B}, {0xCF, 'g', 0x01E7}, {0xCF, 'h', 0x021F}, {0xCF, 'i', 0x01D0}, {0xCF, 'j', 0x01F0},
    {0xCF, 'k', 0x01E9}, {0xCF, 'l', 0x013E}, {0xCF, 'n', 0x0148}, {0xCF, 'o', 0x01D2}, {0xCF, 'r', 0x0159},
    {0xCF, 's', 0x0161}, {0xCF, 't', 0x0165}, {0xCF, 'u', 0x01D4}, {0xCF, 'z', 0x017E},
};

static_assert(std::ranges::is_sorted(COMPOSITIONS, {}, [](Composition_t const& entry) {
    return std::pair(entry.diacritic, entry.base);
}));

/// 0 when the pair is none of the compositions.
char16_t Compose(uint8_t diacritic, char base)
{
    auto const found =
        std::ranges::lower_bound(COMPOSITIONS, std::pair(diacritic, base), {},
                                 [](Composition_t const& entry) { return std::pair(entry.diacritic, entry.base); });
    return found != std::end(COMPOSITIONS) && found->diacritic == diacritic && found->base == base ? found->character
                                                                                                   : 0;
}

bool IsDiacritic(uint8_t byte)
{
    return byte >= FIRST_DIACRITIC && byte <= LAST_DIACRITIC;
}

/// 0 where the default table has no character that stands alone.
char16_t DefaultCharacter(uint8_t byte)
{
    if (byte >= FIRST_CHARACTER && byte < 0x7F)
        return byte;
    return byte >= 0xA0 ? DEFAULT_TABLE_UPPER_HALF[byte - 0xA0] : 0;
}

void AppendUtf8(std::string& text, char16_t character)
{
    if (character < 0x80) {
        text += char(character);
    } else if (character < 0x800) {
        text += char(0xC0 | character >> 6);
        text += char(0x80 | (character & 0x3F));
    } else {
        text += char(0xE0 | character >> 12);
        text += char(0x80 | (character >> 6 & 0x3F));
        text += char(0x80 | (character & 0x3F));
    }
}

std::optional<CharacterTable_t> Iso8859(unsigned number, size_t selectorSize)
{
    if (number < 1 || number > 15 || number == 12) // ISO 8859-12 was never published
        return std::nullopt;
    return CharacterTable_t{"ISO8859-" + std::to_string(number), selectorSize};
}

// ETSI EN 300 468, A.2, Table A.3
std::optional<CharacterTable_t> SelectTable(std::string_view text)
{
    uint8_t const first = text[0];
    if (first >= FIRST_CHARACTER)
        return CharacterTable_t{"", 0};
    switch (first) {
    case 0x11: return CharacterTable_t{"UCS-2BE", 1, Layout_e::TwoBytes};       // the BMP of ISO/IEC 10646
    case 0x12: return CharacterTable_t{"EUC-KR", 1, Layout_e::AsciiOrTwoBytes}; // KS X 1001
    case 0x13: return CharacterTable_t{"GB2312", 1, Layout_e::AsciiOrTwoBytes};
    case 0x14: return CharacterTable_t{"BIG5", 1, Layout_e::AsciiOrTwoBytes};
    case 0x15: return CharacterTable_t{"UTF-8", 1, Layout_e::Utf8};
    default: break;
    }
    if (first == ISO_8859_SELECTOR) {
        if (text.size() < 3)
            return std::nullopt;
        uint8_t const second = text[1];
        uint8_t const third = text[2];
        auto table = second == 0 ? Iso8859(third, 3) : std::nullopt;
        if (!table)
            Qen::MyPrintf("Character Table not found [0x%x, 0x%x, 0x%x]", first, second, third);
        return table;
    }
    auto table = first != 0 ? Iso8859(first + SELECTOR_TO_ISO_8859, 1) : std::nullopt;
    if (!table)
        Qen::MyPrintf("default Character Table not found [0x%x]", first);
    return table;
}

/// The size of the character that begins the text; a character that the text cuts short is what is left.
size_t CharacterSize(std::string_view text, Layout_e layout)
{
    uint8_t const lead = text[0];
    size_t size = 1;
    switch (layout) {
    case Layout_e::OneByte: break;
    case Layout_e::TwoBytes: size = 2; break;
    case Layout_e::AsciiOrTwoBytes: size = lead <= LAST_CONTROL_CODE ? 1 : 2; break;
    case Layout_e::Utf8: size = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1; break;
    }
    // F4 90 and above would lie beyond U+10FFFF, which glibc's UTF-8 lets through.
    if (layout == Layout_e::Utf8 && lead == 0xF4 && text.size() > 1 && uint8_t(text[1]) >= 0x90)
        size = 1;
    return std::min(size, text.size());
}

/// The control code that the character is, or 0. In UTF-8 they are U+0080 to U+009F, or U+E080 to U+E09F as in a
/// table of two bytes.
uint8_t ControlCode(std::string_view character, Layout_e layout)
{
    auto const byte = [&](size_t index) { return uint8_t(character[index]); };
    uint8_t code = 0;
    if ((layout == Layout_e::OneByte || layout == Layout_e::AsciiOrTwoBytes) && character.size() == 1)
        code = byte(0);
    else if (layout != Layout_e::Utf8 && character.size() == 2 && byte(0) == TWO_BYTE_CONTROL_ROW)
        code = byte(1);
    else if (layout == Layout_e::Utf8 && character.size() == 2 && byte(0) == 0xC2)
        code = byte(1);
    else if (layout == Layout_e::Utf8 && character.size() == 3 && byte(0) == 0xEE && byte(1) == 0x82)
        code = byte(2);
    return code >= FIRST_CONTROL_CODE && code <= LAST_CONTROL_CODE ? code : 0;
}

/// Notes once for each text that a character was lost.
class LossReport {
public:
    void Note(int error)
    {
        if (!std::exchange(m_Noted, true))
            Qen::MyPrintf("iconv error %s %d\n", std::generic_category().message(error).c_str(), error);
    }

private:
    bool m_Noted = false;
};

/// CR/LF becomes a line feed. Emphasis on and off, and the reserved codes, have no place in UTF-8 and vanish.
void ApplyControlCode(std::string& result, uint8_t code)
{
    if (code == LINE_BREAK)
        result += '\n';
}

std::string ConvertDefaultTable(std::string_view text)
{
    std::string result;
    LossReport loss;
    for (size_t offset = 0; offset < text.size(); ++offset) {
        uint8_t const byte = text[offset];
        if (byte == END_OF_TEXT)
            break;
        if (byte >= FIRST_CONTROL_CODE && byte <= LAST_CONTROL_CODE) {
            ApplyControlCode(result, byte);
            continue;
        }
        char16_t character = DefaultCharacter(byte);
        if (IsDiacritic(byte) && offset + 1 < text.size())
            character = Compose(byte, text[offset + 1]);
        if (character == 0) {
            loss.Note(EILSEQ); // the byte is lost, and a diacritical mark only that: the next byte is read anew
            continue;
        }
        offset += IsDiacritic(byte);
        AppendUtf8(result, character);
    }
    return result;
}

std::string ConvertThroughIconv(std::string_view text, CharacterTable_t const& table)
{
    iconv_t const converter = iconv_open("UTF-8", table.name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        int const error = errno;
        Qen::MyPrintf("iconv_open error%s %d\n", std::generic_category().message(error).c_str(), error);
        return {};
    }
    std::unique_ptr<void, int (*)(iconv_t)> const closer(converter, iconv_close);

    std::string result;
    LossReport loss;
    constexpr size_t MAX_UTF8_CHARACTER_SIZE = 4;
    while (!text.empty()) {
        std::string_view const character = text.substr(0, CharacterSize(text, table.layout));
        if (uint8_t const code = ControlCode(character, table.layout)) {
            ApplyControlCode(result, code);
            text.remove_prefix(character.size());
            continue;
        }
        std::array<char, MAX_UTF8_CHARACTER_SIZE> converted;
        char* in = const_cast<char*>(character.data());
        char* out = converted.data();
        size_t inLeft = character.size();
        size_t outLeft = converted.size();
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1)) {
            loss.Note(errno);
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
            // Where characters differ in size, the byte after a wrong one may begin a right one.
            bool const resynchronise = table.layout == Layout_e::AsciiOrTwoBytes || table.layout == Layout_e::Utf8;
            text.remove_prefix(resynchronise ? 1 : character.size());
            continue;
        }
        char* const end = std::find(converted.data(), out, END_OF_TEXT);
        result.append(converted.data(), end);
        if (end != out)
            break;
        text.remove_prefix(character.size());
    }
    return result;
}

} // namespace

std::string CodecToUTF8(std::string const& text)
{
    auto const table = text.empty() ? std::nullopt : SelectTable(text);
    if (!table)
        return {};
    std::string_view const characters = std::string_view(text).substr(table->selectorSize);
    return table->name.empty() ? ConvertDefaultTable(characters) : ConvertThroughIconv(characters, *table);
}

} // namespace Vyr
