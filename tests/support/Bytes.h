#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vyr::Test {

using Bytes = std::vector<unsigned char>;
using ByteView = std::span<unsigned char const>;

/// "47 40 00 10" or "47400010". White space and colons are ignored; anything else throws.
Bytes FromHex(std::string_view text);
/// Lower case without separators, as tshark and openssl print it.
std::string ToHex(ByteView bytes);
Bytes FromBase64(std::string_view text);
Bytes FromText(std::string_view text);
std::string ToText(ByteView bytes);

/// The same bytes for the same seed, on every machine.
Bytes RandomBytes(size_t count, unsigned seed = 1);
void Append(Bytes& to, ByteView bytes);
Bytes Join(std::vector<Bytes> const& pieces);

/// Keeps empty fields, except after the last separator.
std::vector<std::string> Split(std::string_view text, char separator = '\n');

} // namespace Vyr::Test
