#pragma once

#include <qen/Address.h>
#include <vyr/net/packet/IpVersion.h>

#include <array>

namespace Vyr {

/// The `m_EncapMode` for RTP; any other means plain UDP.
inline constexpr uint32_t ENCAP_MODE_RTP = 2;

/// The indices of `m_Options`, which only the transport-stream encapsulators read.
enum EncapOption_e : size_t {
    ENCAP_OPTION_FEC,             ///< Not 0: send SMPTE ST 2022-1 FEC.
    ENCAP_OPTION_FEC_COLUMNS,     ///< L
    ENCAP_OPTION_FEC_ROWS,        ///< D
    ENCAP_OPTION_LAST_PACKET_TIME ///< Not 0: a datagram has the time of its last packet instead of its first.
};

/// The addressing of an encapsulator that makes Ethernet frames.
struct EncapConfig_t {
    uint32_t m_IpVersion = IP_VERSION_4;
    Qen::CMacAddress m_SrcMac;
    Qen::CIpAddress m_SrcIpV4;
    Qen::CIpV6Address m_SrcIpV6;
    uint16_t m_SrcPort = 0;
    Qen::CMacAddress m_DstMac;
    Qen::CIpAddress m_DstIpV4;
    Qen::CIpV6Address m_DstIpV6;
    uint16_t m_DstPort = 0;
    uint32_t m_EncapMode = 0;
    uint32_t m_Ssrc = 0;
    std::array<uint8_t, 4> m_Options{};
};

/// The addressing of an encapsulator that makes IP packets.
struct IpEncapConfig_t {
    uint32_t m_IpVersion = IP_VERSION_4;
    Qen::CIpAddress m_SrcIpV4;
    Qen::CIpV6Address m_SrcIpV6;
    uint16_t m_SrcPort = 0;
    Qen::CMacAddress m_Mac; ///< Carried along, never read.
    Qen::CIpAddress m_DstIpV4;
    Qen::CIpV6Address m_DstIpV6;
    uint16_t m_DstPort = 0;
    uint32_t m_EncapMode = 0;
    uint32_t m_Ssrc = 0;
    std::array<uint8_t, 4> m_Options{};
};

} // namespace Vyr
