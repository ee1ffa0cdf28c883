/*
 * Collects SMPTE 302M audio packets from PES fragments, checks their header and reports the PCM
 * format. A fragment with a PTS opens a new unit in m_Collector, and later fragments are appended
 * until the announced length is reached or the next PTS arrives. SendCompleteAu publishes only
 * units whose header agrees with their size. The extractor then derives layout, sample width and
 * duration from the header fields alone.
 */
#include <vyr/es/audio/Smpte302.h>

#include "es/core/HeaderField.h"

#include <qen/Log.h>

namespace Vyr {

uint16_t Smpte302Au::GetAudioPacketSize() const
{
    return HeaderField<uint16_t>(*this, 0, 16);
}

Smpte302Au::NumChannels_e Smpte302Au::GetNumChannels() const
{
    return HeaderField<NumChannels_e>(*this, 16, 2);
}

uint8_t Smpte302Au::GetChannelIdentification() const
{
    return HeaderField<uint8_t>(*this, 18, 8);
}

Smpte302Au::BitsPerSample_e Smpte302Au::GetBitsPerSample() const
{
    return HeaderField<BitsPerSample_e>(*this, 26, 2);
}

// Bytes that one sample of a channel pair takes. For 16 bits that is 2 * (16 + 4) = 40 bits, or 5
// bytes; 0 marks the reserved width.
size_t Smpte302Au::GetInFrameSize(BitsPerSample_e bitsPerSample)
{
    // Each of the two samples has four more bits: V, U, C and F.
    switch (bitsPerSample) {
    case BitsPerSample_e::Bits16: return 5;
    case BitsPerSample_e::Bits20: return 6;
    case BitsPerSample_e::Bits24: return 7;
    case BitsPerSample_e::Reserved: Qen::MyPrintf("Smpte302DataExtractor: invalid bits per sample"); break;
    }
    return 0;
}

size_t Smpte302Au::GetPairCount(NumChannels_e numChannels)
{
    // The field counts pairs from zero, so 0 stands for one pair and 3 for four.
    return numChannels <= NumChannels_e::Eight ? static_cast<size_t>(numChannels) + 1 : 0;
}

void Smpte302Defragmenter::PutFragment(Fragment const& fragment)
{
    // Comes before the PTS check, so that a damaged unit is dropped and not sent when the new one
    // begins.
    if (fragment.FollowsLoss())
        m_Collector.Drop(); // the PES packet under way lost bytes
    if (fragment.GetPts().IsValid()) {
        // A unit still open here never reached its announced length, or had none; the next start
        // is what ends it.
        if (m_Collector.IsOpen())
            SendCompleteAu();
        m_Collector.Begin(fragment.GetPts(), fragment.GetPesLength());
    }
    if (!m_Collector.Append(fragment.GetData()))
        Qen::MyPrintf("Smpte302Defragmenter: AU too large");
    else if (m_Collector.IsComplete())
        SendCompleteAu();
}

void Smpte302Defragmenter::Drain()
{
    if (m_Collector.IsOpen())
        SendCompleteAu();
}

void Smpte302Defragmenter::SendCompleteAu()
{
    Smpte302Au const unit(m_Collector.Finish());
    size_t const packetSize = unit.GetAudioPacketSize();
    auto const bitsPerSample = unit.GetBitsPerSample();
    unsigned const alignmentBits = HeaderField(unit, 28, 4);
    // The size field counts only the audio behind the header, so header and audio together have to
    // match the unit exactly. Truncated units fail here.
    if (Smpte302Au::HEADER_SIZE + packetSize != unit.GetSize() ||
        bitsPerSample == Smpte302Au::BitsPerSample_e::Reserved || alignmentBits != 0) {
        Qen::MyPrintf("Smpte302Defragmenter: Invalid AU start %zu\t%u\t%u", packetSize,
                      static_cast<unsigned>(bitsPerSample), alignmentBits);
        return;
    }
    Publish(unit);
}

void Smpte302DataExtractor::PutAu(AccessUnit const& unit)
{
    using Layout = AudioCodecInfo_t::ChannelConfig_e;
    using Width = AudioCodecInfo_t::AudioBitsPerSample_e;
    constexpr Layout LAYOUTS[] = {Layout::Stereo, Layout::TwoPairs, Layout::ThreePairs, Layout::FourPairs};
    constexpr Width WIDTHS[] = {Width::Bits16, Width::Bits20, Width::Bits24};

    auto const* packet = dynamic_cast<Smpte302Au const*>(&unit);
    if (!packet) {
        Qen::MyPrintf("Access unit not Smpte302.");
        return;
    }
    size_t const pairSize = Smpte302Au::GetInFrameSize(packet->GetBitsPerSample());
    size_t const pairCount = Smpte302Au::GetPairCount(packet->GetNumChannels());
    // Keeps the divisions below from a zero divisor and the reserved width from indexing past
    // WIDTHS.
    if (pairSize == 0 || pairCount == 0)
        return;

    AudioCodecInfo_t info;
    // The header has no rate field; the format is defined for 48 kHz.
    info.sampleRate = 48000;
    info.channelConfig = LAYOUTS[static_cast<size_t>(packet->GetNumChannels())];
    // A width set through UpdateBitDepth wins over the one in the header. It changes only the
    // reported info, as pairSize still follows the header.
    info.bitsPerSample = m_BitDepthOverride;
    if (info.bitsPerSample == Width::NotSet)
        info.bitsPerSample = WIDTHS[static_cast<size_t>(packet->GetBitsPerSample())];
    UpdateInfo(info);

    size_t const packetSize = packet->GetAudioPacketSize();
    // Samples per channel: 1920 bytes of 16-bit audio hold 1920 / 5 = 384 pair samples, which four
    // pairs share as 96 each.
    uint64_t const samples = packetSize / pairSize / pairCount;
    MeasureBitrate(Smpte302Au::HEADER_SIZE + packetSize, samples);
    Publish(unit, samples);
}

void Smpte302DataExtractor::UpdateBitDepth(AudioCodecInfo_t::AudioBitsPerSample_e const& bitsPerSample)
{
    // Takes effect with the next unit; NotSet returns to the width in the header.
    m_BitDepthOverride = bitsPerSample;
}

} // namespace Vyr
