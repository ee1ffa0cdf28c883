/*
 * Translates UTF-8 text into the character codes of CEA-608 and CEA-708. Both public converters
 * run the same loop: one character is cut off the front of the text, control characters are
 * dropped, and the rest is mapped directly or through a table sorted by character.
 * FitCea708Characters then helps to cut the CEA-708 result into pieces without splitting a
 * two-byte code.
 */
#include "anc/timedtext/CaptionCharacters.h"

#include <algorithm>
#include <array>
#include <bit>

namespace Vyr {
namespace {

constexpr char SUBSTITUTE = '?';
// Lies above 0x10FFFF, so no decoded character equals it and neither table holds it; the lookups
// therefore turn it into SUBSTITUTE without a test of its own.
constexpr char32_t MALFORMED = 0xFFFFFFFF;

/// Cuts one character off the text; anything malformed gives MALFORMED.
char32_t TakeCharacter(std::string_view& text)
{
    // RFC 3629: the lead byte announces the length; the smallest value of each length, which excludes overlong forms
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    // The text must not be empty; both callers check this before each call.
    auto const lead = static_cast<uint8_t>(text.front());
    // Zero leading ones mean ASCII. A stray continuation byte gives 1, which is no valid length
    // and ends as MALFORMED, as does anything above 4.
    auto const announced = static_cast<size_t>(std::countl_one(lead));
    size_t size = 1;
    // Stops before the first byte that does not continue the sequence, so a broken sequence does
    // not swallow its neighbour: E2 82 41 gives one MALFORMED for two bytes, and then 'A'.
    while (size < announced && size < text.size() && (text[size] & 0xC0) == 0x80)
        ++size;

    char32_t character = MALFORMED;
    if (announced == 0) {
        character = lead;
    } else if (announced >= 2 && announced <= 4 && size == announced) {
        // The mask drops the length bits of the lead byte. For C3 A9 it is 0x1F, which leaves 3,
        // and 3 << 6 | 0x29 gives 0xE9, 'é'.
        char32_t value = lead & (0x7F >> announced);
        for (size_t i = 1; i < size; ++i)
            value = value << 6 | (text[i] & 0x3F);
        bool const surrogate = value >= 0xD800 && value <= 0xDFFF;
        // C0 AF would decode to 0x2F, but that is below 0x80, the smallest value for two bytes, so
        // it stays MALFORMED.
        if (value >= SMALLEST[announced] && value <= 0x10FFFF && !surrogate)
            character = value;
    }
    // At least one byte goes, even when malformed, which is what ends the callers' loops.
    text.remove_prefix(size);
    return character;
}

bool IsControl(char32_t character)
{
    // The range from 0x80 to 0x9F matters as much as the one below 0x20: CEA-708 has its C1
    // commands there, and AppendCea708Character passes such values on unchanged. U+008C would
    // otherwise come out as DELETE_WINDOWS.
    return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

struct Cea608Code_t {
    char32_t character;
    uint8_t first; ///< 0 for a character of the basic set
    // The whole code when `first` is BASIC, otherwise the second byte of the pair.
    uint8_t second;
    // Stays 0 for basic and special characters, which replace nothing and so need no character
    // before them.
    char fallback; ///< of an extended character
};

constexpr uint8_t BASIC = 0, SPECIAL = 0x11, SPANISH_FRENCH = 0x12, PORTUGUESE_GERMAN = 0x13;

/// CEA-608 (ANSI/CTA-608-E) on data channel 1: the basic characters that differ from ASCII, the special characters
/// and the extended Western European characters, ordered by character.
constexpr auto CEA608_CODES = [] {
    // Two characters may share a code, as the two blocks at 0x7F do, but a character may be listed
    // only once, because the lookup stops at the first match.
    std::array<Cea608Code_t, 93> codes = {{
        {U'á', BASIC, 0x2A, 0},
        {U'é', BASIC, 0x5C, 0},
        {U'í', BASIC, 0x5E, 0},
        {U'ó', BASIC, 0x5F, 0},
        {U'ú', BASIC, 0x60, 0},
        {U'ç', BASIC, 0x7B, 0},
        {U'÷', BASIC, 0x7C, 0},
        {U'Ñ', BASIC, 0x7D, 0},
        {U'ñ', BASIC, 0x7E, 0},
        {U'■', BASIC, 0x7F, 0},
        {U'█', BASIC, 0x7F, 0},

        {U'®', SPECIAL, 0x30, 0},
        {U'°', SPECIAL, 0x31, 0},
        {U'½', SPECIAL, 0x32, 0},
        {U'¿', SPECIAL, 0x33, 0},
        {U'™', SPECIAL, 0x34, 0},
        {U'¢', SPECIAL, 0x35, 0},
        {U'£', SPECIAL, 0x36, 0},
        {U'♪', SPECIAL, 0x37, 0},
        {U'à', SPECIAL, 0x38, 0},
        {U'è', SPECIAL, 0x3A, 0},
        {U'â', SPECIAL, 0x3B, 0},
        {U'ê', SPECIAL, 0x3C, 0},
        {U'î', SPECIAL, 0x3D, 0},
        {U'ô', SPECIAL, 0x3E, 0},
        {U'û', SPECIAL, 0x3F, 0},

        {U'Á', SPANISH_FRENCH, 0x20, 'A'},
        {U'É', SPANISH_FRENCH, 0x21, 'E'},
        {U'Ó', SPANISH_FRENCH, 0x22, 'O'},
        {U'Ú', SPANISH_FRENCH, 0x23, 'U'},
        {U'Ü', SPANISH_FRENCH, 0x24, 'U'},
        {U'ü', SPANISH_FRENCH, 0x25, 'u'},
        {U'‘', SPANISH_FRENCH, 0x26, '\''},
        {U'¡', SPANISH_FRENCH, 0x27, '!'},
        {U'*', SPANISH_FRENCH, 0x28, '.'},
        {U'’', SPANISH_FRENCH, 0x29, '\''},
        {U'—', SPANISH_FRENCH, 0x2A, '-'},
        {U'─', SPANISH_FRENCH, 0x2A, '-'},
        {U'©', SPANISH_FRENCH, 0x2B, 'c'},
        {U'℠', SPANISH_FRENCH, 0x2C, 's'},
        {U'·', SPANISH_FRENCH, 0x2D, '.'},
        {U'•', SPANISH_FRENCH, 0x2D, '.'},
        {U'“', SPANISH_FRENCH, 0x2E, '"'},
        {U'”', SPANISH_FRENCH, 0x2F, '"'},
        {U'À', SPANISH_FRENCH, 0x30, 'A'},
        {U'Â', SPANISH_FRENCH, 0x31, 'A'},
        {U'Ç', SPANISH_FRENCH, 0x32, 'C'},
        {U'È', SPANISH_FRENCH, 0x33, 'E'},
        {U'Ê', SPANISH_FRENCH, 0x34, 'E'},
        {U'Ë', SPANISH_FRENCH, 0x35, 'E'},
        {U'ë', SPANISH_FRENCH, 0x36, 'e'},
        {U'Î', SPANISH_FRENCH, 0x37, 'I'},
        {U'Ï', SPANISH_FRENCH, 0x38, 'I'},
        {U'ï', SPANISH_FRENCH, 0x39, 'i'},
        {U'Ô', SPANISH_FRENCH, 0x3A, 'O'},
        {U'Ù', SPANISH_FRENCH, 0x3B, 'U'},
        {U'ù', SPANISH_FRENCH, 0x3C, 'u'},
        {U'Û', SPANISH_FRENCH, 0x3D, 'U'},
        {U'«', SPANISH_FRENCH, 0x3E, '"'},
        {U'»', SPANISH_FRENCH, 0x3F, '"'},

        {U'Ã', PORTUGUESE_GERMAN, 0x20, 'A'},
        {U'ã', PORTUGUESE_GERMAN, 0x21, 'a'},
        {U'Í', PORTUGUESE_GERMAN, 0x22, 'I'},
        {U'Ì', PORTUGUESE_GERMAN, 0x23, 'I'},
        {U'ì', PORTUGUESE_GERMAN, 0x24, 'i'},
        {U'Ò', PORTUGUESE_GERMAN, 0x25, 'O'},
        {U'ò', PORTUGUESE_GERMAN, 0x26, 'o'},
        {U'Õ', PORTUGUESE_GERMAN, 0x27, 'O'},
        {U'õ', PORTUGUESE_GERMAN, 0x28, 'o'},
        {U'{', PORTUGUESE_GERMAN, 0x29, '['},
        {U'}', PORTUGUESE_GERMAN, 0x2A, ']'},
        {U'\\', PORTUGUESE_GERMAN, 0x2B, '/'},
        {U'^', PORTUGUESE_GERMAN, 0x2C, '/'},
        {U'_', PORTUGUESE_GERMAN, 0x2D, '-'},
        {U'|', PORTUGUESE_GERMAN, 0x2E, '/'},
        {U'~', PORTUGUESE_GERMAN, 0x2F, '-'},
        {U'Ä', PORTUGUESE_GERMAN, 0x30, 'A'},
        {U'ä', PORTUGUESE_GERMAN, 0x31, 'a'},
        {U'Ö', PORTUGUESE_GERMAN, 0x32, 'O'},
        {U'ö', PORTUGUESE_GERMAN, 0x33, 'o'},
        {U'ß', PORTUGUESE_GERMAN, 0x34, 's'},
        {U'¥', PORTUGUESE_GERMAN, 0x35, 'Y'},
        {U'¤', PORTUGUESE_GERMAN, 0x36, 'o'},
        {U'¦', PORTUGUESE_GERMAN, 0x37, '/'},
        {U'│', PORTUGUESE_GERMAN, 0x37, '/'},
        {U'Å', PORTUGUESE_GERMAN, 0x38, 'A'},
        {U'å', PORTUGUESE_GERMAN, 0x39, 'a'},
        {U'Ø', PORTUGUESE_GERMAN, 0x3A, 'O'},
        {U'ø', PORTUGUESE_GERMAN, 0x3B, 'o'},
        {U'┌', PORTUGUESE_GERMAN, 0x3C, '+'},
        {U'┐', PORTUGUESE_GERMAN, 0x3D, '+'},
        {U'└', PORTUGUESE_GERMAN, 0x3E, '+'},
        {U'┘', PORTUGUESE_GERMAN, 0x3F, '+'},
    }};
    // The list is grouped by code set, while lower_bound needs it ordered by character. The sort
    // runs at compile time.
    std::ranges::sort(codes, {}, &Cea608Code_t::character);
    return codes;
}();

/// The ASCII characters that the basic set of CEA-608 holds elsewhere, or not at all.
constexpr bool IsAsciiMissingFromCea608(char32_t character)
{
    // Sent as its ASCII value, '*' would show as 'á', which has 0x2A in the basic set. All of
    // these go through the table instead; the grave accent has no entry there and becomes
    // SUBSTITUTE.
    return character == U'*' || character == U'\\' || character == U'^' || character == U'_' || character == U'`' ||
           (character >= U'{' && character <= U'~');
}

Cea608Character_t ToCea608Character(char32_t character)
{
    if (character < 0x80 && !IsAsciiMissingFromCea608(character))
        return {static_cast<uint8_t>(character)};
    if (character == 0xA0) // no-break space
        return {' '};
    auto const code = std::ranges::lower_bound(CEA608_CODES, character, {}, &Cea608Code_t::character);
    // lower_bound gives the first entry that is not smaller, so a character without an entry lands
    // on a neighbour or at the end.
    if (code == CEA608_CODES.end() || code->character != character)
        return {SUBSTITUTE};
    if (code->first == BASIC)
        return {code->second};
    // 'É' gives 'E' followed by 0x12 0x21. A special character such as '♪' has fallback 0 and
    // gives only its code, 0x11 0x37.
    return {static_cast<uint8_t>(code->fallback), {code->first, code->second}};
}

struct Cea708Code_t {
    char32_t character;
    uint8_t code;
};

/// CEA-708, the G2 code set (reached through EXT1), ordered by character. Its solid block also stands for the black
/// square, as in CEA-608.
constexpr auto CEA708_G2_CODES = [] {
    std::array<Cea708Code_t, 25> codes = {{
        {U'…', 0x25}, {U'Š', 0x2A}, {U'Œ', 0x2C}, {U'█', 0x30}, {U'‘', 0x31}, {U'’', 0x32}, {U'“', 0x33},
        {U'”', 0x34}, {U'•', 0x35}, {U'™', 0x39}, {U'š', 0x3A}, {U'œ', 0x3C}, {U'℠', 0x3D}, {U'Ÿ', 0x3F},
        {U'⅛', 0x76}, {U'⅜', 0x77}, {U'⅝', 0x78}, {U'⅞', 0x79}, {U'│', 0x7A}, {U'┐', 0x7B}, {U'└', 0x7C},
        {U'─', 0x7D}, {U'┘', 0x7E}, {U'┌', 0x7F}, {U'■', 0x30},
    }};
    // Needed for the lookup by lower_bound, as the entries above follow their codes.
    std::ranges::sort(codes, {}, &Cea708Code_t::character);
    return codes;
}();

constexpr uint8_t EXT1 = 0x10;
constexpr uint8_t MUSIC_NOTE = 0x7F; ///< in G0, where ASCII has DEL

void AppendCea708Character(std::string& result, char32_t character)
{
    // Relies on the caller having dropped control characters, since values from 0x80 to 0x9F would
    // pass here as commands.
    if (character <= 0xFF) // G0, and G1 from 0xA0 on
        return result.push_back(static_cast<char>(character));
    // Handled before the table because its code is a single byte in G0, without EXT1.
    if (character == U'♪')
        return result.push_back(static_cast<char>(MUSIC_NOTE));
    auto const code = std::ranges::lower_bound(CEA708_G2_CODES, character, {}, &Cea708Code_t::character);
    if (code == CEA708_G2_CODES.end() || code->character != character)
        return result.push_back(SUBSTITUTE);
    // '…' becomes 0x10 0x25; without the prefix, 0x25 would read as '%' in G0.
    result.push_back(static_cast<char>(EXT1));
    result.push_back(static_cast<char>(code->code));
}

} // namespace

std::string ToCea708Characters(std::string_view utf8)
{
    std::string result;
    while (!utf8.empty()) {
        // TakeCharacter also shortens `utf8`, so the loop advances even when the character is
        // dropped.
        if (char32_t const character = TakeCharacter(utf8); !IsControl(character))
            AppendCea708Character(result, character);
    }
    return result;
}

size_t FitCea708Characters(std::string_view cea708, size_t size)
{
    if (size >= cea708.size())
        return cea708.size();
    // A 0x10 is certain to be EXT1 here, as control characters were dropped and the G2 codes start
    // at 0x25. For 41 10 25 and a size of 2 the result is 1. It can be 0 for a text that is not
    // empty, when only EXT1 would fit.
    return size > 0 && static_cast<uint8_t>(cea708[size - 1]) == EXT1 ? size - 1 : size;
}

std::vector<Cea608Character_t> ToCea608Characters(std::string_view utf8)
{
    std::vector<Cea608Character_t> result;
    while (!utf8.empty()) {
        if (char32_t const character = TakeCharacter(utf8); !IsControl(character))
            result.push_back(ToCea608Character(character));
    }
    return result;
}

} // namespace Vyr
