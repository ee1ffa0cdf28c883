/*
 * Cuts a LOAS byte stream into frames and works out sample rate, channels and sample count for
 * each. The defragmenter takes the frame size from the 3-byte header and publishes whole frames;
 * the extractor parses each with LatmParser and keeps the last configuration, since a frame may
 * only refer back to it. m_Element and m_SbrHeader also persist from frame to frame.
 */
#include <vyr/es/aac/Loas.h>

#include "es/aac/ChannelConfiguration.h"
#include "es/aac/LatmParser.h"
#include "es/core/HeaderField.h"

namespace Vyr {
namespace {

constexpr size_t HEADER_SIZE = 3;

} // namespace

uint16_t LoasFrame::GetMuxLength() const
{
    // The sync word's 11 bits and this 13-bit length fill the header, and the length counts only
    // the bytes after it.
    return HeaderField<uint16_t>(*this, 11, 13);
}

bool LoasFrame::GetAudioMuxElement(AudioMuxElement_t& element, SbrHeader_t& sbrHeader) const
{
    if (HEADER_SIZE + GetMuxLength() > GetSize())
        return Refuse("%s()-%d: The data may be wrong.", __func__, __LINE__);
    auto const bytes = GetData().Sub(HEADER_SIZE, GetMuxLength());
    BitstreamReader reader(bytes);
    return Aac::LatmParser(reader, element).ParseAudioMuxElement(sbrHeader);
}

LoasDefragmenter::LoasDefragmenter()
    : SyncWordDefragmenter({.value = 0x56E0, .mask = 0xFFE0, .steady = {0xFF, 0xE0}, .confirmAfterLoss = true})
{}

std::optional<size_t> LoasDefragmenter::OnHeader(ByteSlice const& header)
{
    if (header.size() < HEADER_SIZE)
        return std::nullopt;
    return HEADER_SIZE + LoasFrame(header, Pcr()).GetMuxLength();
}

void LoasDefragmenter::OnFrame(ByteSlice const& data)
{
    Publish(LoasFrame(data, TakePts()));
}

void LoasDataExtractor::PutAu(AccessUnit const& unit)
{
    auto const* frame = dynamic_cast<LoasFrame const*>(&unit);
    if (!frame) {
        Qen::MyPrintf("Access unit not LOAS.");
        return;
    }
    AudioCodecInfo_t info;
    uint64_t const samples = ExtractDataFromFrame(*frame, info);
    if (samples != 0) {
        UpdateInfo(info);
        MeasureBitrate(unit.GetSize(), samples);
    }
    Publish(unit, samples);
}

uint64_t LoasDataExtractor::ExtractDataFromFrame(LoasFrame const& frame, AudioCodecInfo_t& info)
{
    info.parametricStereo = false;
    m_Element.sbrFound = false;
    m_Element.psFound = false;
    m_Element.rawDataBlock = {};
    if (!frame.GetAudioMuxElement(m_Element, m_SbrHeader)) {
        Qen::MyPrintf("Error parsing LoasFrame");
        return 0;
    }
    // A copy is kept, so SBR or parametric stereo found in this frame also holds for later frames
    // that reuse the configuration.
    if (!m_Element.useSameStreamMux)
        m_Config = m_Element;
    // Frames before the first configuration cannot be measured.
    if (!m_Config)
        return 0;

    bool const hasSbr = m_Config->sbrSignalled == 1 || m_Config->sbrFound || m_Element.sbrFound;
    Aac::SetChannelLayout(info, m_Config->channelConfiguration, m_Config->psFound || m_Element.psFound);
    info.sampleRate = m_Config->samplingFrequencyIndex == Aac::EXPLICIT_FREQUENCY_INDEX
                          ? m_Config->samplingFrequency
                          : LoasFrame::SAMPLE_RATE_TABLE[m_Config->samplingFrequencyIndex];
    // A payload that is walked may yet turn out to hold parametric stereo, which takes an SBR header to find.
    if (hasSbr && Aac::IsPayloadWalked(m_Element) && !m_SbrHeader.valid)
        return 0;
    // SBR doubles both rate and frame length: a 24000 Hz core gives 48000 Hz and 2048 samples, or
    // 1920 with frameLengthFlag set.
    unsigned const upsampling = hasSbr ? 2 : 1;
    info.sampleRate *= upsampling;
    return (m_Config->frameLengthFlag ? 960 : 1024) * upsampling;
}

} // namespace Vyr
