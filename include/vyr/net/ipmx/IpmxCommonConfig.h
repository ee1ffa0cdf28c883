#pragma once

#include <vyr/net/socket/IpPayloadReceive.h>

namespace Vyr {

/// Where the two RTP streams of an IPMX session go. Each has its RTCP stream on the next port.
struct IpmxCommonConfig_t {
    IpPayloadReceive::IpConfig_t m_Video;
    IpPayloadReceive::IpConfig_t m_Audio;
};

} // namespace Vyr
