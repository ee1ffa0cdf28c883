#pragma once

#include <vyr/sdp/generator/SdpGenerator.h>

namespace Vyr::Test {

inline Smpte2110Display::PathConfig_t Path(char const* address, uint16_t port, uint8_t payloadType)
{
    return {true, Qen::CIpAddress(address), port, payloadType};
}

inline PictureInfo_t Picture1080i25()
{
    PictureInfo_t picture;
    picture.width = 1920;
    picture.height = 1080;
    picture.frameRateNumerator = 25;
    picture.aspectNumerator = 16;
    picture.aspectDenominator = 9;
    picture.scanType = PictureInfo_t::ScanType_e::Interlaced;
    return picture;
}

/// Gives every required input but the display configuration: two interfaces, PTP domain 127, a free-running clock.
inline void SetAllButTheDisplay(SdpGenerator& generator, char const* primaryAddress = "192.0.2.10")
{
    generator.SetMacAddress(0, Qen::CMacAddress("02:00:00:00:00:0A"));
    generator.SetMacAddress(1, Qen::CMacAddress("02:00:00:00:00:0B"));
    generator.SetNetworkInterfaceConfig(0, {.address = Qen::CIpAddress(primaryAddress)});
    generator.SetNetworkInterfaceConfig(1, {.address = Qen::CIpAddress("198.51.100.10")});
    generator.SetSmpte2110ModuleConfig({.ptpDomain = 127});
    generator.SetSmpte2110ModuleStatus({});
    generator.SetPictureInfo(Picture1080i25());
}

} // namespace Vyr::Test
