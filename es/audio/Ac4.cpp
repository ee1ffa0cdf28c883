/*
 * Cuts an AC-4 byte stream into frames and reports the format of each one. Ac4Defragmenter
 * supplies the sync pattern and computes the frame length from the header, and its base class
 * calls back with whole frames or refusals. Ac4DataExtractor leaves the parsing of a frame to an
 * analyzer plugin and passes units on even when there is none.
 */
#include <vyr/es/audio/Ac4.h>

#include <qen/Log.h>
#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/plugin/PluginFactory.h>

// Modes without a case of their own end up as Unknown.
Vyr::AudioCodecInfo_t::ChannelConfig_e Translate(Vyr::Ac4AudioFrameAnalyzer::ChannelMode_e mode)
{
    using Layout = Vyr::AudioCodecInfo_t::ChannelConfig_e;
    using enum Vyr::Ac4AudioFrameAnalyzer::ChannelMode_e;
    switch (mode) {
    case Mono: return Layout::Mono;
    case Stereo:
    case MatrixSurroundStereo:
    case BinauralStereo: return Layout::Stereo;
    case Front3: return Layout::Front3;
    case Surround5_1: return Layout::Front3Rear2;
    case Surround7_1: return Layout::Front3Rear4;
    default: return Layout::Unknown;
    }
}

namespace Vyr {

// The mask ignores the lowest bit, so both 0xAC40 and 0xAC41 match.
Ac4Defragmenter::Ac4Defragmenter() : SyncWordDefragmenter({.value = 0xAC40, .mask = 0xFFFE, .steady = {0xFF, 0xFE}}) {}

std::optional<size_t> Ac4Defragmenter::OnHeader(ByteSlice const& header)
{
    constexpr size_t MAX_FRAME_SIZE = 0xFFFFFF;

    FieldReader reader(header);
    reader.Skip(15); // sync_word, whose last bit announces a crc_word
    size_t const crcSize = reader.Flag() ? 2 : 0;
    size_t frameSize = reader.Bits(16);
    // 0xFFFF is an escape: the real size follows in 24 bits.
    if (frameSize == 0xFFFF)
        frameSize = reader.Bits(24);
    if (!reader.Ok())
        return std::nullopt;

    // The frame size excludes sync word, size field and CRC. The sum is right when header holds
    // just the bytes read above, 4 or, after the escape, 7: a size of 1000 with CRC gives 4 + 1000
    // + 2 = 1006.
    size_t const length = header.size() + frameSize + crcSize;
    if (length <= MAX_FRAME_SIZE)
        return length;
    Qen::MyPrintf("Ac4Defragmenter: Frame too large.");
    return 0;
}

void Ac4Defragmenter::OnFrame(ByteSlice const& data)
{
    Publish(AccessUnit(data, TakePts(), Pcr()));
}

void Ac4Defragmenter::OnRefusal(Refusal_e reason, size_t count)
{
    if (reason == Refusal_e::SecondSyncByte)
        Qen::MyPrintf("Ac4Defragmenter: Seeking Sync Word 0x40 or 0x41.");
    // Logs one line per skipped byte.
    for (; reason == Refusal_e::FirstSyncByte && count > 0; --count)
        Qen::MyPrintf("Ac4Defragmenter: Seeking Sync Word AC.");
}

Ac4DataExtractor::Ac4DataExtractor() : m_Analyzer(CreatePluginProduct<Ac4AudioFrameAnalyzer>("dolby-ac4")) {}

void Ac4DataExtractor::PutAu(AccessUnit const& unit)
{
    // With no plugin the duration is unknown, so the unit goes out with a sample count of 0 and no
    // format info.
    if (!m_Analyzer) {
        Publish(unit, 0);
        return;
    }
    bool const analyzed = m_Analyzer->AnalyzeFrame(unit);
    AudioCodecInfo_t info;
    info.channelConfig = ::Translate(m_Analyzer->GetChannelMode());
    info.sampleRate = m_Analyzer->GetSampleRate();
    info.ac4FrameRateIndex = m_Analyzer->GetFrameRateIndex();
    UpdateInfo(info);

    uint64_t const samples = m_Analyzer->GetSampleCount();
    if (analyzed)
        MeasureBitrate(unit.GetSize(), samples);
    else
        Qen::MyPrintf("Ac4DataExtractor::%s() %d: Failed to analyze this access unit.", __func__, __LINE__);
    Publish(unit, samples);
}

} // namespace Vyr
