/*
 * Turns an SCTE 35 section into an SCTE 104 message and puts it into a container as ancillary
 * packets. The section's command is added first, then descriptors, header values and frame rate,
 * and last the container gets the message and the PTS. The frame rate has to be in the message
 * before the PTS arrives, because the pre-roll is rounded with it. SetVideoCodecInfo affects only
 * the messages converted after it.
 */
#include <vyr/anc/scte/Scte104Converter.h>

#include <vyr/anc/scte/SpliceInfoSection.h>

#include <array>

namespace Vyr {
namespace {

constexpr uint16_t DPI_PID_INDEX = 0;

/// Indexed by AncCommon::FrameRate_e.
constexpr std::array<uint32_t, 9> FRAME_RATE_VALUES = {0, 24000, 24000, 25000, 29970, 30000, 25000, 29970, 30000};

/// False for a command that SCTE 104 is not given.
bool AddCommand(SpliceInfoSection const& section, Scte104Msg& message)
{
    ByteSlice const command = section.GetCommandBuffer();
    auto const ptsAdjustment = static_cast<int64_t>(section.GetPtsAdjustment());
    // Keeps the time as it stands in the section, with the adjustment beside it; the message forms
    // the sum of the two in its own Add methods.
    auto const keepTimes = [&](uint64_t ptsTime) {
        message.SetScte35PtsTime(static_cast<int64_t>(ptsTime));
        message.SetScte35PtsAdjust(ptsAdjustment);
    };

    switch (section.GetCommandType()) {
    case SPLICE_NULL: message.AddSpliceNull(); return true;
    case SPLICE_SCHEDULE: message.AddSpliceSchedule(std::make_shared<SpliceSchedule>(command)); return true;
    case BANDWIDTH_RESERVATION: message.AddBandwidthRes(std::make_shared<BandwidthReservation>(command)); return true;
    case SPLICE_INSERT: {
        auto const insert = std::make_shared<SpliceInsert>(command);
        message.AddSpliceInsert(insert, section.GetPtsAdjustment(), DPI_PID_INDEX);
        keepTimes(insert->GetPtsTime());
        return true;
    }
    case TIME_SIGNAL: {
        auto const signal = std::make_shared<TimeSignal>(command);
        message.AddTimeSignal(signal, ptsAdjustment);
        keepTimes(signal->GetPtsTime());
        return true;
    }
    default: return false;
    }
}

} // namespace

void Scte104Converter::SetVideoCodecInfo(VideoCodecInfo_t const& info)
{
    m_InputFrameRate = TranslateToFrameRateValue(TranslateToFrameRate(info));
}

AncCommon::FrameRate_e Scte104Converter::TranslateToFrameRate(VideoCodecInfo_t const& info)
{
    return AncCommon::GetFrameRate(info.picture.frameRateNumerator, info.picture.frameRateDenominator);
}

uint32_t Scte104Converter::TranslateToFrameRateValue(AncCommon::FrameRate_e frameRate)
{
    auto const index = static_cast<size_t>(frameRate);
    // A value past the table gives 0, and the message then does not round its pre-roll to whole
    // frames.
    return index < FRAME_RATE_VALUES.size() ? FRAME_RATE_VALUES[index] : 0;
}

bool Scte104Converter::ConvertScte35ToAncPackets(Scte35Au const& unit, Scte104AdpContainer& container)
{
    auto const message = std::make_shared<Scte104Msg>();
    // If the first step fails the second is not run, and the container stays as it was.
    return ConvertScte35To104(unit, message) && ConvertScte104ToAnc(unit.GetPts(), message, container);
}

bool Scte104Converter::ConvertScte35To104(Scte35Au const& unit, std::shared_ptr<Scte104Msg> const& message)
{
    // The message reads the section again for each insertion time, so it gets bytes that nobody can change.
    SpliceInfoSection const section(unit.GetData().Clone());
    // AddCommand comes last because it already writes to the message; the two checks before it do
    // not.
    if (section.IsEncrypted() || !section.IsValid() || !AddCommand(section, *message))
        return false;
    return DoCommon104Tasks(section.GetSpliceDescriptors(), section.GetProtocolVersion(), DPI_PID_INDEX, message);
}

bool Scte104Converter::DoCommon104Tasks(Scte104Msg::Descriptors const& descriptors, uint8_t protocolVersion,
                                        uint16_t dpiPidIndex, std::shared_ptr<Scte104Msg> const& message)
{
    message->SaveDescriptors(descriptors);
    // Reached only once a command was accepted, so a refused section uses up no message number.
    // The header keeps eight bits of it, and 255 is followed by 0.
    message->SaveMomHeaderInfo(m_MessageNumber++, protocolVersion, dpiPidIndex);
    message->SaveInputFrameRate(m_InputFrameRate);
    return true;
}

bool Scte104Converter::ConvertScte104ToAnc(Pcr const& pts, std::shared_ptr<Scte104Msg> const& message,
                                           Scte104AdpContainer& container) const
{
    // The message has to be in place first: SetPts converts it at once and makes no packets
    // without one.
    container.SetHandler(message);
    container.SetPts(pts);
    return true;
}

} // namespace Vyr
