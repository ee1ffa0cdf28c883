/*
 * Gives libpcap handles an owner that closes them, and turns record timestamps into a single
 * microsecond count.
 */
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <memory>

namespace Vyr {

struct PcapCloser {
    void operator()(pcap_t* handle) const { pcap_close(handle); }
};

using PcapHandle = std::unique_ptr<pcap_t, PcapCloser>;

/// In microseconds since 1970.
inline uint64_t GetCaptureTime(pcap_pkthdr const& header)
{
    // Widened before the multiplication: 2 s and 5 µs give 2'000'005.
    return static_cast<uint64_t>(header.ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(header.ts.tv_usec);
}

} // namespace Vyr
