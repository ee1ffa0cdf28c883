#include "atsc3/signalling/SignallingText.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Vyr {

size_t FindText(std::string_view text, std::string_view wanted, size_t from)
{
    if (from >= text.size())
        return std::string_view::npos;
    void const* const found = memmem(text.data() + from, text.size() - from, wanted.data(), wanted.size());
    return found ? static_cast<size_t>(static_cast<char const*>(found) - text.data()) : std::string_view::npos;
}

std::string_view FindQuotedValue(std::string_view text, std::string_view key)
{
    size_t const position = key.empty() ? 0 : FindText(text, key);
    if (position == std::string_view::npos)
        return {};
    text.remove_prefix(position);
    if (size_t const quote = text.find('"'); quote != std::string_view::npos)
        text.remove_prefix(quote + 1);
    return text.substr(0, text.find('"'));
}

uint32_t ReadNumber(std::string const& text)
{
    if (strcasecmp(text.c_str(), "true") == 0)
        return 1;
    // An unsigned decimal: no sign is read, so "-5" is not taken for 4294967291.
    size_t position = text.find_first_not_of(" \t\n\v\f\r");
    uint64_t number = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position)
        number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(text[position] - '0'), UINT32_MAX);
    return static_cast<uint32_t>(number);
}

std::string MakeServiceKey(std::string const& address, std::string const& port)
{
    return address + ':' + port;
}

Program::StreamType_e FindStreamType(std::string_view codecs)
{
    if (ContainsText(codecs, "hev1") || ContainsText(codecs, "hvc1"))
        return Program::StreamType_e::HevcVideo;
    return ContainsText(codecs, "ac-4") ? Program::StreamType_e::Ac4Audio : Program::StreamType_e::Unknown;
}

} // namespace Vyr
