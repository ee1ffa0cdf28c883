/*
 * Decodes hex, Base64 and text into byte vectors, writes bytes as hex or text, and makes, joins
 * and splits test data. Both digit formats go through Decode and differ just in alphabet and digit
 * width. The functions share no state.
 */
#include "support/Bytes.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>

namespace Vyr::Test {
namespace {

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

Bytes Decode(std::string_view text, std::string_view alphabet, unsigned bitsPerDigit)
{
    Bytes bytes;
    unsigned value = 0;
    unsigned bits = 0;
    for (char const character : text) {
        if (std::isspace(static_cast<unsigned char>(character)) || character == ':' || character == '=')
            continue;
        auto const digit = alphabet.find(character);
        if (digit == std::string_view::npos)
            throw std::invalid_argument("bad digit in " + std::string(text));
        // Bits already handed out stay above the pending ones until they fall off the top; storing
        // into a byte keeps the low eight.
        value = (value << bitsPerDigit) | digit;
        bits += bitsPerDigit;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(value >> bits);
        }
    }
    // Fewer bits than one digit are padding and are dropped: two Base64 digits hold 12 bits, a
    // byte and 4 spare. A lone hex digit leaves 4, so it throws.
    if (bits >= bitsPerDigit)
        throw std::invalid_argument("a digit is missing in " + std::string(text));
    return bytes;
}

} // namespace

Bytes FromHex(std::string_view text)
{
    std::string lower;
    for (unsigned char const character : text)
        lower += static_cast<char>(std::tolower(character));
    return Decode(lower, HEX_DIGITS, 4);
}

std::string ToHex(ByteView bytes)
{
    std::string text;
    for (auto const byte : bytes)
        text += {HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 15]};
    return text;
}

Bytes FromBase64(std::string_view text)
{
    return Decode(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 6);
}

Bytes FromText(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::string ToText(ByteView bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

Bytes RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    // Uses the engine's own output, which the standard fixes, unlike that of its distributions.
    for (auto& byte : bytes)
        byte = random();
    return bytes;
}

// `bytes` must not view `to` itself, since insert may move its storage.
void Append(Bytes& to, ByteView bytes)
{
    to.insert(to.end(), bytes.data(), bytes.data() + bytes.size());
}

Bytes Join(std::vector<Bytes> const& pieces)
{
    Bytes bytes;
    for (auto const& piece : pieces)
        Append(bytes, piece);
    return bytes;
}

std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> fields;
    for (size_t start = 0; start < text.size();) {
        // Without another separator, find gives npos, which min turns into the text's end. "a,,b,"
        // split at commas gives "a", "" and "b".
        auto const end = std::min(text.find(separator, start), text.size());
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

} // namespace Vyr::Test
