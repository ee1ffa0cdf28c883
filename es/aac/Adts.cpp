#include <vyr/es/aac/Adts.h>

#include "es/aac/ChannelConfiguration.h"
#include "es/aac/SyntaxWalker.h"
#include "es/core/HeaderField.h"

#include <algorithm>

namespace Vyr {
namespace {

constexpr size_t HEADER_SIZE = 7;
constexpr size_t MIN_FRAME_SIZE = HEADER_SIZE + 2; ///< No audio fits into one byte.
constexpr size_t CRC_BITS = 16;
constexpr uint64_t SAMPLES_PER_BLOCK = 1024;

} // namespace

bool AdtsFrame::GetProtectionAbsent() const
{
    return HeaderField<bool>(*this, 15, 1);
}

AacSamplingFrequencyIndex_e AdtsFrame::GetSamplingFrequencyIndex() const
{
    return HeaderField<AacSamplingFrequencyIndex_e>(*this, 18, 4);
}

uint32_t AdtsFrame::GetSamplingFrequency() const
{
    return SAMPLE_RATE_TABLE[static_cast<size_t>(GetSamplingFrequencyIndex())];
}

unsigned AdtsFrame::GetChannelConfiguration() const
{
    return HeaderField(*this, 23, 3);
}

uint16_t AdtsFrame::GetFrameLength() const
{
    return HeaderField<uint16_t>(*this, 30, 13);
}

uint8_t AdtsFrame::GetNumberOfRawDataBlocks() const
{
    return HeaderField<uint8_t>(*this, 54, 2);
}

uint64_t AdtsFrame::GetSampleCount() const
{
    return (GetNumberOfRawDataBlocks() + 1U) * SAMPLES_PER_BLOCK;
}

std::vector<AacRawDataBlock> AdtsFrame::GetRawDataBlocks(SbrHeader_t& sbrHeader) const
{
    size_t const count = GetNumberOfRawDataBlocks() + 1U;
    size_t const crcBits = GetProtectionAbsent() ? 0 : CRC_BITS;

    BitstreamReader reader(GetData());
    Aac::SyntaxWalker syntax(reader, "Remain bits too small");
    std::vector<AacRawDataBlock> blocks;
    // A protected header ends with the positions of all blocks but the first, and its CRC.
    if (!syntax.Skip(HEADER_SIZE * 8) || !syntax.Skip(count * crcBits))
        return blocks;

    while (blocks.size() < count) {
        AacRawDataBlock block;
        if (!block.Parse(reader, GetSamplingFrequencyIndex(), sbrHeader)) {
            Qen::MyPrintf("Failed to parse raw_data_block()");
            break;
        }
        blocks.push_back(block);
        if (count > 1 && !syntax.Skip(crcBits))
            break;
    }
    return blocks;
}

// ID, layer, protection_absent, profile and sampling_frequency_index
AdtsDefragmenter::AdtsDefragmenter()
    : SyncWordDefragmenter({.value = 0xFFF0, .mask = 0xFFF0, .steady = {0xFF, 0xFF, 0xFC}})
{}

std::optional<size_t> AdtsDefragmenter::OnHeader(ByteSlice const& header)
{
    if (header.size() < HEADER_SIZE)
        return std::nullopt;
    AdtsFrame const frame(header, Pcr());
    return frame.GetSamplingFrequency() != 0 && frame.GetFrameLength() >= MIN_FRAME_SIZE ? frame.GetFrameLength() : 0;
}

void AdtsDefragmenter::OnFrame(ByteSlice const& data)
{
    AdtsFrame frame(data, Pcr());
    frame.SetPts(ContinueTimeline(TakePts(), frame.GetSampleCount(), frame.GetSamplingFrequency()));
    Publish(frame);
}

void AdtsDefragmenter::OnLostFrame(ByteSlice const& header, Pcr const& pts)
{
    AdtsFrame const frame(header, Pcr());
    SkipTimeline(pts, frame.GetSampleCount(), frame.GetSamplingFrequency());
}

void AdtsDataExtractor::PutAu(AccessUnit const& unit)
{
    auto const* frame = dynamic_cast<AdtsFrame const*>(&unit);
    if (!frame) {
        Qen::MyPrintf("Access unit not ADTS.");
        return;
    }
    AudioCodecInfo_t info;
    uint64_t const samples = ExtractDataFromFrame(*frame, info);
    if (samples != 0) {
        UpdateInfo(info);
        MeasureBitrate(unit.GetSize(), samples);
    }
    Publish(AudioAccessUnit(unit, info, samples));
}

uint64_t AdtsDataExtractor::ExtractDataFromFrame(AdtsFrame const& frame, AudioCodecInfo_t& info)
{
    auto const blocks = frame.GetRawDataBlocks(m_SbrHeader);
    if (blocks.empty())
        return 0;
    bool const hasSbr = std::ranges::any_of(blocks, &AacRawDataBlock::HasSbr);
    bool const hasPs = m_SbrHeader.valid && std::ranges::any_of(blocks, &AacRawDataBlock::HasPs);

    Aac::SetChannelLayout(info, frame.GetChannelConfiguration(), hasPs);
    info.sampleRate = frame.GetSamplingFrequency();
    if (info.sampleRate == 0 || (hasSbr && !m_SbrHeader.valid))
        return 0;
    unsigned const upsampling = hasSbr ? 2 : 1;
    info.sampleRate *= upsampling;
    return frame.GetSampleCount() * upsampling;
}

} // namespace Vyr
