#pragma once

#include <vyr/tsproc/container/Program.h>

#include <cstdint>
#include <string>
#include <string_view>

// Signalling is XML, but is read by plain, case-sensitive substring searches: no namespaces, entities or single quotes.

namespace Vyr {

/// As std::string_view::find, in linear time.
size_t FindText(std::string_view text, std::string_view wanted, size_t from = 0);

inline bool ContainsText(std::string_view text, std::string_view wanted)
{
    return FindText(text, wanted) != std::string_view::npos;
}

/// What stands between the first two double quotes from the first occurrence of `key` on; empty without the key. A
/// missing quote is taken to lie at the key, or at the end of the text.
std::string_view FindQuotedValue(std::string_view text, std::string_view key);

/// The leading decimal number, at most 2^32 - 1, and 0 without one; "true", in any letter case, is 1.
uint32_t ReadNumber(std::string const& text);

/// "address:port", by which a service is known from the service list to its container.
std::string MakeServiceKey(std::string const& address, std::string const& port);

/// The stream type of a DASH codecs value or an MMT asset type.
Program::StreamType_e FindStreamType(std::string_view codecs);

} // namespace Vyr
