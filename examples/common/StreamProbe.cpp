/*
 * Builds the chain for one stream type in the constructor, then counts what comes out of it.
 * Fragments become access units in the defragmenter, which calls PutAu; ready units enter at PutAu
 * directly. From there they go to the extractor, whose report becomes the parameter text, and to
 * the decoder if there is one. Drain must come before Describe for the last unit to be in the
 * counts.
 */
#include "common/StreamProbe.h"

#include <vyr/es.h>

using namespace Vyr;

namespace Example {

// The defragmenter keeps a pointer to this probe, so the probe must stay where it was built. The
// extractor's base class decides which of the two extractor pointers is set; the other stays null.
template <typename Defragmenter, typename Extractor>
void StreamProbe::UseCodec()
{
    m_Defragmenter = std::make_unique<Defragmenter>();
    m_Defragmenter->Subscribe({this, &StreamProbe::PutAu});
    if constexpr (std::is_base_of_v<VideoDataExtractor, Extractor>)
        m_VideoExtractor = std::make_unique<Extractor>();
    else
        m_AudioExtractor = std::make_unique<Extractor>();
}

StreamProbe::StreamProbe(Program::StreamType_e type, Options_t const& options) : m_Type(type)
{
    using enum Program::StreamType_e;
    switch (type) {
    case AvcVideo: UseCodec<AvcDefragmenter, AvcDataExtractor>(); break;
    case HevcVideo: UseCodec<HevcDefragmenter, HevcDataExtractor>(); break;
    case Mpeg2Video: UseCodec<Mpeg2VideoDefragmenter, Mpeg2VideoDataExtractor>(); break;
    case J2kVideo: UseCodec<Jpeg2000Defragmenter, Jpeg2000DataExtractor>(); break;
    case Mpeg1Audio:
    case Mpeg2Audio: UseCodec<Mpeg2AudioDefragmenter, Mpeg2AudioDataExtractor>(); break;
    case AacRawAudio: UseCodec<AacDefragmenter, AacDataExtractor>(); break;
    case AacAdtsAudio: UseCodec<AdtsDefragmenter, AdtsDataExtractor>(); break;
    case AacLoasAudio: UseCodec<LoasDefragmenter, LoasDataExtractor>(); break;
    case Ac3Audio:
    case Eac3Audio: UseCodec<Eac3Defragmenter, Eac3DataExtractor>(); break;
    case Ac4Audio: UseCodec<Ac4Defragmenter, Ac4DataExtractor>(); break;
    case S302Audio: UseCodec<Smpte302Defragmenter, Smpte302DataExtractor>(); break;
    default: break;
    }

    if (m_VideoExtractor)
        m_VideoExtractor->SubscribeInfo([this](auto const& info) { m_Parameters = GetVideoCodecInfoString(info); });
    if (m_AudioExtractor)
        m_AudioExtractor->SubscribeInfo([this](auto const& info) { m_Parameters = GetAudioCodecInfoString(info); });

    // AC-4 has a defragmenter but no decoder here, so its units are counted and described only.
    if (options.decode && (StreamDecoder::IsVideo(type) || StreamDecoder::IsAudio(type))) {
        m_Decoder.emplace(type);
        m_Decoder->audio.SubscribeSound([this](Sound const&) { ++m_DecodedCount; });
        m_Decoder->video.SubscribePicture([this](Picture const&) { ++m_DecodedCount; });
        if (options.pictureListener)
            m_Decoder->video.SubscribePicture(options.pictureListener);
    }
}

void StreamProbe::PutFragment(Fragment const& fragment)
{
    if (m_Defragmenter)
        m_Defragmenter->PutFragment(fragment);
    else if (fragment.GetPts().IsValid())
        ++m_UnitCount;
}

MediaContainer::FragmentListener StreamProbe::GetFragmentListener()
{
    // The choice is fixed by the constructor, so a listener fetched for unsubscribing names the
    // same object and method as the one subscribed.
    if (m_Defragmenter)
        return {m_Defragmenter.get(), &Defragmenter::PutFragment};
    return {this, &StreamProbe::PutFragment};
}

void StreamProbe::PutAu(AccessUnit const& unit)
{
    ++m_UnitCount;
    if (m_VideoExtractor)
        m_VideoExtractor->PutAu(unit);
    // The extractor walks through the whole of an AAC frame. In ADTS each stands alone, so a sample shows a change.
    constexpr uint64_t ADTS_SAMPLE_PERIOD = 47; // a second at 48 kHz
    // Units are read until the first parameters are known. If unit 1 gives them, 2 to 46 are
    // skipped, and 47, 94 and so on are read.
    bool const isSampled = m_Type == Program::StreamType_e::AacAdtsAudio && !m_Parameters.empty();
    if (m_AudioExtractor && (!isSampled || m_UnitCount % ADTS_SAMPLE_PERIOD == 0))
        m_AudioExtractor->PutAu(unit);
    if (m_Decoder)
        m_Decoder->PutAu(unit);
}

void StreamProbe::Drain()
{
    // The defragmenter goes first: its last unit passes through PutAu into the decoder.
    if (m_Defragmenter)
        m_Defragmenter->Drain();
    // A decoder that was given nothing is left alone.
    if (m_Decoder && m_UnitCount != 0)
        m_Decoder->Drain();
}

std::string StreamProbe::Describe() const
{
    // With decoding on, `decoded=0` appears even when nothing came out.
    std::string text = "kind=\"" + GetStreamTypeString(m_Type) + "\" units=" + std::to_string(m_UnitCount);
    if (m_Decoder)
        text += " decoded=" + std::to_string(m_DecodedCount);
    return m_Parameters.empty() ? text : text + ' ' + m_Parameters;
}

} // namespace Example
