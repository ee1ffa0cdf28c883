#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncCommon.h>
#include <vyr/anc/scte/Scte104AdpContainer.h>
#include <vyr/anc/scte/Scte35Au.h>
#include <vyr/es/core/VideoCodecInfo.h>

#include <cstdint>
#include <memory>

namespace Vyr {

/// Turns SCTE 35 sections into SCTE 104 messages, which it numbers from 0. Not thread-safe.
class VYR_API Scte104Converter {
public:
    /// The video that the messages travel with; its frames are the unit of their pre-roll.
    void SetVideoCodecInfo(VideoCodecInfo_t const& info);
    static AncCommon::FrameRate_e TranslateToFrameRate(VideoCodecInfo_t const& info);
    /// In frames per 1000 seconds. Rates above 30 count as half of themselves, 23.976 as 24, and an unknown one as 0.
    static uint32_t TranslateToFrameRateValue(AncCommon::FrameRate_e frameRate);

    /// False, with the container as it was, for a section that is invalid or encrypted or whose command has no
    /// SpliceCommandType_e. The container does not depend on the unit's bytes.
    bool ConvertScte35ToAncPackets(Scte35Au const& unit, Scte104AdpContainer& container);

    /// The steps of that: the message from the section, its descriptors and header, and the container from the message.
    /// The last two are always true.
    bool ConvertScte35To104(Scte35Au const& unit, std::shared_ptr<Scte104Msg> const& message);
    bool DoCommon104Tasks(Scte104Msg::Descriptors const& descriptors, uint8_t protocolVersion, uint16_t dpiPidIndex,
                          std::shared_ptr<Scte104Msg> const& message);
    bool ConvertScte104ToAnc(Pcr const& pts, std::shared_ptr<Scte104Msg> const& message,
                             Scte104AdpContainer& container) const;

private:
    uint8_t m_MessageNumber = 0;
    uint32_t m_InputFrameRate = 0;
};

} // namespace Vyr
