/*
 * Wraps coded audio units into 16-bit SMPTE 337 bursts and publishes them with the PTS of the
 * unit. PutAu takes up the requested codec, chooses the burst_info from the unit, and leaves the
 * common build step to lay out preamble, payload and zero padding. The length of a burst comes
 * from the sample count of the unit, except for AC-4, where it follows a repeating pattern per
 * frame rate. SMPTE 302 and Dolby E units carry finished bursts and are only unpacked.
 */
#include <vyr/media/burst/Smpte337Builder.h>

#include "media/burst/Preamble.h"

#include <qen/Log.h>
#include <vyr/media/burst/Smpte302Unpacker.h>

#include <iterator>

namespace Vyr {
namespace {

using Codec_e = AudioCodecInfo_t::Codec_e;

/// burst_info: the data types of SMPTE ST 338, and the bits that depend on them.
enum BurstInfo_e : uint16_t {
    NULL_DATA = 0,
    AC3 = 1,
    MPEG1_LAYER1 = 4,
    MPEG_AUDIO = 5,
    AAC = 10,
    HE_AAC = 11,
    EAC3 = 16,
    AC4 = 24,

    AAC_IN_ADTS = 0x0100,
    AAC_960_SAMPLES = 0x0400,
    AAC_PARAMETRIC_STEREO = 0x0800,
};

/// The burst lengths at 48 kHz for the frame-rate indexes from 1 on. Fractional rates come right every five frames.
constexpr uint16_t AC4_PATTERNS[][5] = {
    {2048},                         // 23.4375
    {2002},                         // 23.976
    {2000},                         // 24
    {1920},                         // 25
    {1602, 1601, 1602, 1601, 1602}, // 29.97
    {1600},                         // 30
    {1001},                         // 47.952
    {1000},                         // 48
    {960},                          // 50
    {801, 801, 800, 801, 801},      // 59.94
    {800},                          // 60
    {480},                          // 100
    {400, 401, 400, 401, 400},      // 119.88
    {400},                          // 120
};

/// 0 for a frame length that AAC does not have.
uint16_t GetAacInfo(AudioAccessUnit const& unit, char const* syntax)
{
    // NULL_DATA is 0, so it adds no bit when there is no parametric stereo.
    uint16_t const stereo = unit.GetCodecInfo().parametricStereo ? AAC_PARAMETRIC_STEREO : NULL_DATA;
    switch (unit.GetSampleCount()) {
    case 1024: return stereo | AAC;
    case 960: return stereo | AAC | AAC_960_SAMPLES;
    case 2048: return stereo | HE_AAC;
    case 1920: return stereo | HE_AAC | AAC_960_SAMPLES;
    default:
        Qen::MyPrintf("AAC %s invalid sample size received: %zu.", syntax, unit.GetSampleCount());
        return NULL_DATA;
    }
}

uint16_t GetAdtsInfo(AudioAccessUnit const& unit)
{
    // OR-ing AAC in again leaves HE_AAC intact, because 11 | 10 is 11. An ADTS unit of 2048
    // samples without parametric stereo thus gives 0x010B.
    return GetAacInfo(unit, "ADTS") | AAC | AAC_IN_ADTS;
}

uint16_t GetMpegAudioInfo(AudioAccessUnit const& unit)
{
    using Layer_e = AudioCodecInfo_t::MpegLayer_e;
    Layer_e const layer = unit.GetCodecInfo().mpegLayer;
    if (layer == Layer_e::None) {
        Qen::MyPrintf("Mpeg2 id not valid: %d.", static_cast<int>(layer));
        return NULL_DATA;
    }
    // The range test relies on the order of the MpegLayer_e values: all up to Mpeg2Layer3 that are
    // neither None nor Mpeg1Layer1 share one data type.
    return layer == Layer_e::Mpeg1Layer1 ? MPEG1_LAYER1 : layer <= Layer_e::Mpeg2Layer3 ? MPEG_AUDIO : NULL_DATA;
}

} // namespace

// Only records the request, which the next PutAu takes up. An unsupported codec is logged but
// stored all the same, and PutAu then ignores the units.
void Smpte337Builder::SetAudioCodec(Codec_e codec)
{
    if (codec == Codec_e::Aac || codec == Codec_e::AacMain || codec == Codec_e::None || codec == Codec_e::NotSet)
        Qen::MyPrintf("Audio codec %d unsupported.", static_cast<int>(codec));
    m_RequestedCodec = codec;
}

void Smpte337Builder::PutAu(AudioAccessUnit const& unit)
{
    // Index 0 stands for no pattern chosen, so after a change of codec the first AC-4 unit with
    // another index loads its pattern from the start.
    if (m_Codec != m_RequestedCodec) {
        m_Codec = m_RequestedCodec;
        m_Ac4FrameRateIndex = 0;
    }
    uint64_t const sampleCount = unit.GetSampleCount();
    if (sampleCount == 0)
        return;

    switch (m_Codec) {
    case Codec_e::Eac3: return BuildSmpte337Data(unit, EAC3, sampleCount);
    case Codec_e::Ac3:
    case Codec_e::Ac3Encode: return BuildSmpte337Data(unit, AC3, sampleCount);
    case Codec_e::Adts: return BuildSmpte337Data(unit, GetAdtsInfo(unit), sampleCount);
    case Codec_e::Loas: return BuildSmpte337Data(unit, GetAacInfo(unit, "LOAS"), sampleCount);
    case Codec_e::MpegAudio: return BuildSmpte337Data(unit, GetMpegAudioInfo(unit), sampleCount);
    case Codec_e::Ac4: return PutAc4Au(unit);
    case Codec_e::Smpte302:
    case Codec_e::DolbyE: return ConvertDolbyEToAes3Frame(unit);
    default: return;
    }
}

void Smpte337Builder::PutAc4Au(AudioAccessUnit const& unit)
{
    // The pattern is reloaded only when the index changes. Reloading it for every unit would
    // restart the position, and a fractional rate would never get past its first length.
    if (uint32_t const index = unit.GetCodecInfo().ac4FrameRateIndex; index != m_Ac4FrameRateIndex) {
        m_Ac4FrameRateIndex = index;
        SetAC4FrameRateTimes();
    }
    BuildSmpte337Data(unit, AC4, GetAc4SampleCount());
}

void Smpte337Builder::SetAC4FrameRateTimes()
{
    if (m_Ac4FrameRateIndex == 0 || m_Ac4FrameRateIndex > std::size(AC4_PATTERNS)) {
        Qen::MyPrintf("%s()-%d: Unsupport framerate(%d).", __func__, __LINE__, static_cast<int>(m_Ac4FrameRateIndex));
        return;
    }
    auto const& pattern = AC4_PATTERNS[m_Ac4FrameRateIndex - 1];
    // Initialization fills the short rows with zeros, so the first 0 ends the pattern: {2048}
    // gives one length, while the 29.97 row has no 0 and gives all five, 8008 samples together.
    m_Ac4Pattern = {std::begin(pattern), std::find(std::begin(pattern), std::end(pattern), 0)};
    m_Ac4Position = 0;
}

uint64_t Smpte337Builder::GetAc4SampleCount()
{
    // Also true while no pattern has been loaded, since both numbers are then 0. The returned 0
    // makes a burst too short for its preamble, so the unit is dropped.
    if (m_Ac4Position >= m_Ac4Pattern.size()) {
        Qen::MyPrintf("%s()-%d: Unsupport framerate index(%zu).", __func__, __LINE__, m_Ac4Position);
        return 0;
    }
    uint64_t const sampleCount = m_Ac4Pattern[m_Ac4Position];
    m_Ac4Position = (m_Ac4Position + 1) % m_Ac4Pattern.size();
    return sampleCount;
}

// A sample period has two words, and a word carries two payload bytes. A unit of 1536 samples and
// 1792 bytes gets 3072 words: 4 of preamble, 896 of payload and zeros for the rest. A unit that
// does not fit is dropped without a log line. The AC-4 position has already moved on by then, so
// the pattern keeps step even when nothing is published.
void Smpte337Builder::BuildSmpte337Data(AudioAccessUnit const& unit, uint16_t burstInfo, uint64_t sampleCount)
{
    ByteView const payload = unit.GetData();
    size_t const wordCount = 2 * sampleCount;
    if (!HasListeners() || wordCount < PREAMBLE_SIZE + (payload.size() + 1) / 2)
        return;

    Qen::CSlice<uint32_t> const words = MakeBurstWords(wordCount, burstInfo, payload.size() * 8);
    uint32_t* word = words.data() + PREAMBLE_SIZE;
    for (size_t index = 0; index + 1 < payload.size(); index += 2)
        *word++ = uint32_t{LoadBe16(&payload[index])} << 16;
    // The odd last byte fills the upper half of its 16 bits: 0xAB becomes 0xAB000000. The size
    // check rounds up to leave room for this word.
    if (payload.size() % 2 != 0)
        *word = uint32_t{payload.back()} << 24;
    Publish({words, unit.GetPts()});
}

void Smpte337Builder::ConvertDolbyEToAes3Frame(AudioAccessUnit const& unit)
{
    Smpte337Burst burst(UnpackSmpte302(unit).words, unit.GetPts());
    if (!burst.IsValid())
        return;
    // The codec of the unit decides here, not the requested one, as both codecs come this way.
    // Other units keep the data type found in their own preamble.
    if (unit.GetCodecInfo().codec == Codec_e::DolbyE) {
        burst.SetDataType(Smpte337Burst::DataType_e::DolbyE);
        burst.SetPositionOfHead(unit.GetPositionOfHead());
    }
    Publish(burst);
}

} // namespace Vyr
