#pragma once

#include <vyr/Export.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Vyr {

/// srt://host:port?key=value&key=value
struct SrtUri_t {
    std::string host; ///< An IPv6 address comes without its brackets.
    uint16_t port = 0;
    std::string passphrase;
    std::string streamId;
    uint64_t latency = 0;     ///< Microseconds.
    uint64_t peerLatency = 0; ///< Microseconds.
};

/// Sets the host, the port and the options that the text has; nothing when it fails. Case matters, unknown options are
/// ignored, and nothing is percent-decoded.
VYR_API bool ParseSrtUri(std::string_view text, SrtUri_t& uri);

/// Empty, or 10 to 79 printable ASCII characters.
VYR_API bool IsValidSrtPassphrase(std::string_view passphrase);

/// Gives the dotted IPv4 address of a host, and may block on the resolver. A failure is logged and leaves `address`.
/// A text with a character that no host has is shown neither to the resolver nor in the log.
VYR_API bool ResolveSrtRemoteHostToIpv4(std::string const& host, std::string& address);

/// The remote end of a URI. The address is empty when it does not resolve, and the port 0 too when it does not parse.
VYR_API void ResolveSrtUriHost(std::string_view text, std::string& address, uint16_t& port);

} // namespace Vyr
