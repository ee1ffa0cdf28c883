#include <vyr/ts/descriptor/DvbText.h>

#include <qen/Log.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace Vyr {
namespace {

constexpr uint8_t FIRST_CHARACTER = 0x20;
constexpr uint8_t ISO_8859_SELECTOR = 0x10;
constexpr uint8_t TWO_BYTE_SELECTOR = 0x11;
/// Selectors 0x01 to 0x0B stand for ISO 8859-5 to ISO 8859-15.
constexpr unsigned SELECTOR_TO_ISO_8859 = 4;
constexpr uint8_t TWO_BYTE_CONTROL_ROW = 0xE0;

struct CharacterTable {
    std::string name;
    size_t selectorSize;
    size_t characterSize = 1;
};

std::optional<CharacterTable> Iso8859(unsigned number, size_t selectorSize)
{
    if (number < 1 || number > 15 || number == 12) // ISO 8859-12 was never published
        return std::nullopt;
    return CharacterTable{"ISO8859-" + std::to_string(number), selectorSize};
}

// ETSI EN 300 468, A.2
std::optional<CharacterTable> SelectTable(std::string_view text)
{
    uint8_t const first = text[0];
    if (first >= FIRST_CHARACTER)
        return CharacterTable{"ISO_6937", 0};
    if (first == TWO_BYTE_SELECTOR)
        return CharacterTable{"UCS-2BE", 1, 2};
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

// ETSI EN 300 468, A.1: 0x80 to 0x9F, or U+E080 to U+E09F
bool IsControlCode(std::string_view character, size_t characterSize)
{
    if (character.size() != characterSize || (characterSize == 2 && uint8_t(character[0]) != TWO_BYTE_CONTROL_ROW))
        return false;
    uint8_t const code = character.back();
    return code >= 0x80 && code <= 0x9F;
}

std::string WithoutControlCodes(std::string_view text, size_t characterSize)
{
    std::string result;
    for (size_t offset = 0; offset < text.size(); offset += characterSize) {
        std::string_view const character = text.substr(offset, characterSize);
        if (!IsControlCode(character, characterSize))
            result += character;
    }
    return result;
}

std::string Convert(std::string text, std::string const& table)
{
    iconv_t const converter = iconv_open("UTF-8", table.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        int const error = errno;
        Qen::MyPrintf("iconv_open error%s %d\n", std::generic_category().message(error).c_str(), error);
        return {};
    }
    std::unique_ptr<void, int (*)(iconv_t)> const closer(converter, iconv_close);

    constexpr size_t MAX_UTF8_CHARACTER_SIZE = 4;
    std::string result(MAX_UTF8_CHARACTER_SIZE * text.size(), '\0');
    char* in = text.data();
    char* out = result.data();
    size_t inLeft = text.size();
    size_t outLeft = result.size();
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1)) {
        int const error = errno;
        Qen::MyPrintf("iconv error %s %d\n", std::generic_category().message(error).c_str(), error);
        return {};
    }
    result.resize(std::strlen(result.c_str()));
    return result;
}

} // namespace

std::string CodecToUTF8(std::string const& text)
{
    auto const table = text.empty() ? std::nullopt : SelectTable(text);
    if (!table)
        return {};
    std::string_view const characters = std::string_view(text).substr(table->selectorSize);
    return Convert(WithoutControlCodes(characters, table->characterSize), table->name);
}

} // namespace Vyr
