#include "anc/timedtext/CaptionCharacters.h"

#include <bit>
#include <cstdint>

namespace Vyr {
namespace {

constexpr char SUBSTITUTE = '?';
constexpr char32_t BEYOND_LATIN_1 = 0x100;

/// Cuts one character off the text. Everything malformed or above U+00FF gives BEYOND_LATIN_1 or more.
char32_t TakeCharacter(std::string_view& text)
{
    auto const lead = static_cast<uint8_t>(text.front());
    auto const announced = static_cast<size_t>(std::countl_one(lead));
    size_t size = 1;
    while (size < announced && size < text.size() && (text[size] & 0xC0) == 0x80)
        ++size;

    char32_t character = BEYOND_LATIN_1;
    if (announced == 0)
        character = lead;
    else if (announced == 2 && size == 2 && lead >= 0xC2)
        character = static_cast<char32_t>((lead & 0x1F) << 6 | (text[1] & 0x3F));
    text.remove_prefix(size);
    return character;
}

bool IsControl(char32_t character)
{
    return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

} // namespace

std::string ToCaptionCharacters(std::string_view utf8, CaptionCharset_e charset)
{
    char32_t const last = charset == CaptionCharset_e::Latin1 ? 0xFF : 0x7E;
    std::string result;
    while (!utf8.empty()) {
        if (char32_t const character = TakeCharacter(utf8); !IsControl(character))
            result += character <= last ? static_cast<char>(character) : SUBSTITUTE;
    }
    return result;
}

} // namespace Vyr
