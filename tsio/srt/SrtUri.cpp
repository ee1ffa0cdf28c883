/*
 * Takes SRT URIs apart and resolves their hosts to IPv4 addresses. ParseSrtUri cuts the text into
 * host, port and query with the Split helpers, which return views into the text and copy nothing,
 * and ApplyOption stores the options it knows. The resolver takes an address literal as it is and
 * asks the system about a name, blocking until that answers. ResolveSrtUriHost parses and resolves
 * in one call.
 */
#include <vyr/tsio/srt/SrtUri.h>

#include <qen/Address.h>
#include <qen/Log.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>

namespace Vyr {
namespace {

constexpr std::string_view SCHEME = "srt://";
constexpr size_t MIN_PASSPHRASE_LENGTH = 10;
constexpr size_t MAX_PASSPHRASE_LENGTH = 79;

using Halves = std::pair<std::string_view, std::string_view>;

/// What stands before and after the separator at `position`; without one, the whole and nothing.
Halves SplitAt(std::string_view text, size_t position)
{
    return position == text.npos ? Halves{text, {}} : Halves{text.substr(0, position), text.substr(position + 1)};
}

Halves Split(std::string_view text, char separator)
{
    return SplitAt(text, text.find(separator));
}

// Brackets keep the colons of an IPv6 literal apart from the port: "[::1]:9000" gives "::1" and
// "9000". Without brackets the last colon separates. A bracketed host with no port gives two empty
// halves, which ParseSrtUri rejects.
Halves SplitHostAndPort(std::string_view authority)
{
    if (!authority.starts_with('['))
        return SplitAt(authority, authority.rfind(':'));
    auto const [host, rest] = Split(authority.substr(1), ']');
    return rest.starts_with(':') ? Halves{host, rest.substr(1)} : Halves{};
}

/// Leaves `number` alone when the text has no digits or is out of range.
void ReadNumber(std::string_view text, uint64_t& number)
{
    // A view need not end in a null character, which strtoull requires.
    std::string const terminated(text);
    char* end = nullptr;
    // strtoull does not reset errno on success, so an old ERANGE would look like an overflow.
    errno = 0;
    uint64_t const value = std::strtoull(terminated.c_str(), &end, 10);
    if (end != terminated.c_str() && errno != ERANGE)
        number = value;
}

void ApplyOption(std::string_view item, SrtUri_t& uri)
{
    // Only the first '=' separates, so a value may hold more of them. Unknown keys are ignored.
    auto const [key, value] = Split(item, '=');
    if (key == "passphrase")
        uri.passphrase = value;
    else if (key == "streamid" || key == "streamId")
        uri.streamId = value;
    else if (key == "latency")
        ReadNumber(value, uri.latency);
    else if (key == "peerlatency")
        ReadNumber(value, uri.peerLatency);
}

/// Anything else is a piece of a malformed URI, as in "user:password@host", and may hold a secret.
bool LooksLikeHost(std::string_view text)
{
    return text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._:%") == text.npos;
}

} // namespace

// Leaves uri untouched when it returns false. Options missing from the text keep the values that
// uri came with, and a repeated passphrase or stream ID takes the last value.
bool ParseSrtUri(std::string_view text, SrtUri_t& uri)
{
    if (!text.starts_with(SCHEME))
        return false;
    auto [authority, query] = Split(text.substr(SCHEME.size()), '?');
    auto const [host, portText] = SplitHostAndPort(authority);
    // A missing port reads as 0 and an overflowing one as the largest long, so the range check
    // rejects both.
    long const port = std::strtol(std::string(portText).c_str(), nullptr, 10);
    if (host.empty() || port < 1 || port > UINT16_MAX)
        return false;

    uri.host = host;
    uri.port = static_cast<uint16_t>(port);
    while (!query.empty()) {
        auto const [item, rest] = Split(query, '&');
        ApplyOption(item, uri);
        query = rest;
    }
    return true;
}

bool IsValidSrtPassphrase(std::string_view passphrase)
{
    return passphrase.empty() ||
           (passphrase.size() >= MIN_PASSPHRASE_LENGTH && passphrase.size() <= MAX_PASSPHRASE_LENGTH &&
            std::all_of(passphrase.begin(), passphrase.end(), [](char c) { return c >= ' ' && c <= '~'; }));
}

bool ResolveSrtRemoteHostToIpv4(std::string const& host, std::string& address)
{
    if (host.empty())
        return false;
    if (Qen::CIpAddress const literal(host); literal.IsValid()) {
        address = literal.GetIp();
        return true;
    }

    // AF_INET limits the answers to IPv4, on which the cast to sockaddr_in below relies.
    addrinfo const hints{.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
    addrinfo* found = nullptr;
    bool const isHost = LooksLikeHost(host);
    int const error = isHost ? getaddrinfo(host.c_str(), nullptr, &hints, &found) : EAI_NONAME;
    if (error != 0 || !found) {
        Qen::MyPrintf("%s()%d: Could not resolve SRT remote host '%s': %s", __func__, __LINE__,
                      isHost ? host.c_str() : "(malformed)", error != 0 ? gai_strerror(error) : "no address");
        return false;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> const owner(found, freeaddrinfo);
    address = Qen::CIpAddress(ntohl(reinterpret_cast<sockaddr_in const*>(found->ai_addr)->sin_addr.s_addr)).GetIp();
    return true;
}

void ResolveSrtUriHost(std::string_view text, std::string& address, uint16_t& port)
{
    SrtUri_t uri;
    // Cleared first, because the resolver leaves the address alone on failure and its result is
    // not passed on: an empty address tells the caller.
    address.clear();
    if (ParseSrtUri(text, uri))
        ResolveSrtRemoteHostToIpv4(uri.host, address);
    port = uri.port;
}

} // namespace Vyr
