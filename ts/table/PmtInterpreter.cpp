/*
 * Names the kind of elementary stream behind each entry of a program map table. GetStreamType is
 * the centre: private data is settled by running PRIVATE_DATA_TESTS over the stream's descriptors,
 * and other stream types are looked up in STREAM_TYPES. IsVideoType and IsAudioType then sort that
 * result by ranges of EsType_e. Nothing is cached, so each question reads m_Pmt again.
 */
#include <vyr/ts/table/PmtInterpreter.h>

#include <vyr/ts/descriptor/AudioDescriptors.h>
#include <vyr/ts/descriptor/RegistrationDescriptor.h>

#include <algorithm>
#include <utility>

namespace Vyr {
namespace {

using EsType_e = PmtInterpreter::EsType_e;

// Several codes may lead to the same kind, as the two for MPEG-2 video do. A code without a row
// comes out of Translate as Unknown, so a new stream type has to be added here to be recognised.
constexpr std::pair<StreamType_e, EsType_e> STREAM_TYPES[] = {
    {StreamType_e::Mpeg2Video, EsType_e::Mpeg2Video},
    {StreamType_e::CableMpeg2Video, EsType_e::Mpeg2Video},
    {StreamType_e::AvcVideo, EsType_e::AvcVideo},
    {StreamType_e::HevcVideo, EsType_e::HevcVideo},
    {StreamType_e::J2kVideo, EsType_e::J2kVideo},
    {StreamType_e::AvsPlusVideo, EsType_e::AvsPlusVideo},
    {StreamType_e::Avs2Video, EsType_e::Avs2Video},
    {StreamType_e::Mpeg1Audio, EsType_e::Mpeg1Audio},
    {StreamType_e::Mpeg2Audio, EsType_e::Mpeg2Audio},
    {StreamType_e::AacAdtsAudio, EsType_e::AacAdtsAudio},
    {StreamType_e::AacLatmAudio, EsType_e::AacLatmAudio},
    {StreamType_e::Ac3Audio, EsType_e::Ac3Audio},
    {StreamType_e::Eac3Audio, EsType_e::Eac3Audio},
    {StreamType_e::Type82, EsType_e::Type82},
    {StreamType_e::Scte35, EsType_e::Scte35},
};

/// The first test that holds decides.
constexpr std::pair<bool (PmtInterpreter::*)(size_t) const, EsType_e> PRIVATE_DATA_TESTS[] = {
    {&PmtInterpreter::IsSmpte302MAudio, EsType_e::Smpte302MAudio},
    {&PmtInterpreter::IsDvbAc3Audio, EsType_e::Ac3Audio},
    {&PmtInterpreter::IsDvbEac3Audio, EsType_e::Eac3Audio},
    {&PmtInterpreter::IsMpegAtscAc4Audio, EsType_e::Ac4Audio},
    {&PmtInterpreter::ISDvbAc4Audio, EsType_e::Ac4Audio},
    {&PmtInterpreter::IsDvbSubtitle, EsType_e::DvbSubtitles},
    {&PmtInterpreter::IsSmpteRdd11, EsType_e::SmpteRdd11},
    {&PmtInterpreter::IsVbiData, EsType_e::VbiData},
    {&PmtInterpreter::IsTeletext, EsType_e::Teletext},
    {&PmtInterpreter::IsHevcVideo, EsType_e::HevcVideo},
    {&PmtInterpreter::IsSmpte2038, EsType_e::Smpte2038},
    {&PmtInterpreter::IsDraAudio, EsType_e::DraAudio},
};

// The extension tag is shared by many descriptors that differ in their first content byte, so both
// have to match. The length is tested first because an empty descriptor has no such byte to read.
bool IsAc4Descriptor(Descriptor const& descriptor)
{
    return descriptor.GetTag() == DescriptorTag::EXTENSION && descriptor.GetLength() != 0 &&
           descriptor.GetContents()[0] == Ac4Descriptor::TAG_EXTENSION;
}

} // namespace

// The caller gets a vector of its own; adding to it or removing from it leaves the list in the PMT
// as it is.
std::vector<Descriptor> PmtInterpreter::GetDescriptors(size_t stream) const
{
    DescriptorList const& descriptors = m_Pmt.GetStreamDescriptors(stream);
    return {descriptors.begin(), descriptors.end()};
}

EsType_e PmtInterpreter::GetStreamType(size_t stream) const
{
    // The two paths do not overlap: STREAM_TYPES has no row for PrivateData, so Translate would
    // give Unknown for it whatever the descriptors say.
    return IsPrivateData(stream) ? GetPrivateDataType(stream) : Translate(StreamType_e(m_Pmt.GetStreamType(stream)));
}

EsType_e PmtInterpreter::Translate(StreamType_e streamType)
{
    for (auto const& [code, type] : STREAM_TYPES) {
        if (code == streamType)
            return type;
    }
    return EsType_e::Unknown;
}

EsType_e PmtInterpreter::GetPrivateDataType(size_t stream) const
{
    // Row order is priority. A stream with both an AC-3 and a teletext descriptor, and no SMPTE
    // 302M registration, matches IsDvbAc3Audio first and is reported as Ac3Audio.
    for (auto const& [test, type] : PRIVATE_DATA_TESTS) {
        if ((this->*test)(stream))
            return type;
    }
    return EsType_e::Unknown;
}

bool PmtInterpreter::IsVideoType(size_t stream) const
{
    EsType_e const type = GetStreamType(stream);
    // Rests on the declaration order of EsType_e: a video kind has to stand between Mpeg2Video and
    // Avs2Video to be counted, and nothing else may stand there.
    return type >= EsType_e::Mpeg2Video && type <= EsType_e::Avs2Video;
}

bool PmtInterpreter::IsAudioType(size_t stream) const
{
    EsType_e const type = GetStreamType(stream);
    // The same rule of order holds for audio, between Mpeg1Audio and DraAudio. Streams of private
    // data are covered too, since GetStreamType resolves them to a kind first.
    return type >= EsType_e::Mpeg1Audio && type <= EsType_e::DraAudio;
}

bool PmtInterpreter::IsPrivateData(size_t stream) const
{
    return m_Pmt.GetStreamType(stream) == unsigned(StreamType_e::PrivateData);
}

bool PmtInterpreter::IsDvbAc3Audio(size_t stream) const
{
    // The descriptor alone is not enough: on a stream of another type the answer is false even
    // when an AC-3 descriptor is present.
    return IsPrivateData(stream) && HasDescriptor(stream, DescriptorTag::AC3);
}

bool PmtInterpreter::IsDvbEac3Audio(size_t stream) const
{
    return IsPrivateData(stream) && HasDescriptor(stream, DescriptorTag::ENHANCED_AC3);
}

bool PmtInterpreter::ISDvbAc4Audio(size_t stream) const
{
    // Each descriptor has to be looked into, because the extension tag alone does not say AC-4 and
    // a search by tag would accept other extensions.
    return IsPrivateData(stream) && std::ranges::any_of(m_Pmt.GetStreamDescriptors(stream), IsAc4Descriptor);
}

bool PmtInterpreter::IsMpegAtscAc4Audio(size_t stream) const
{
    return IsPrivateData(stream) && IsRegistrationDescriptorPresent(stream, FormatIdentifier::AC4);
}

bool PmtInterpreter::IsDvbSubtitle(size_t stream) const
{
    // Unlike the AC-3, E-AC-3 and AC-4 tests, this one and those below ask only for descriptors.
    // Called directly, they can be true for a stream that is not private data; GetStreamType runs
    // them for private data only.
    return HasDescriptor(stream, DescriptorTag::SUBTITLING);
}

bool PmtInterpreter::IsVbiData(size_t stream) const
{
    return HasDescriptor(stream, DescriptorTag::VBI_DATA) || HasDescriptor(stream, DescriptorTag::VBI_TELETEXT);
}

bool PmtInterpreter::IsTeletext(size_t stream) const
{
    return HasDescriptor(stream, DescriptorTag::TELETEXT);
}

bool PmtInterpreter::IsSmpte302MAudio(size_t stream) const
{
    return IsRegistrationDescriptorPresent(stream, FormatIdentifier::SMPTE_302M);
}

bool PmtInterpreter::IsSmpteRdd11(size_t stream) const
{
    return IsRegistrationDescriptorPresent(stream, FormatIdentifier::SMPTE_RDD_11);
}

bool PmtInterpreter::IsSmpte2038(size_t stream) const
{
    return IsRegistrationDescriptorPresent(stream, FormatIdentifier::SMPTE_2038);
}

bool PmtInterpreter::IsHevcVideo(size_t stream) const
{
    // Looks at the registration alone, so a stream marked as HEVC just by its stream type gives
    // false. GetStreamType covers both cases.
    return IsRegistrationDescriptorPresent(stream, FormatIdentifier::HEVC);
}

bool PmtInterpreter::IsDraAudio(size_t stream) const
{
    // Either mark is enough, the registration or the DRA descriptor.
    return IsRegistrationDescriptorPresent(stream, FormatIdentifier::DRA) ||
           HasDescriptor(stream, DescriptorTag::DRA_AUDIO);
}

bool PmtInterpreter::IsRegistrationDescriptorPresent(size_t stream, uint32_t formatIdentifier) const
{
    // A stream may carry several registrations, and one match among them is enough.
    // formatIdentifier is compared only after ParseDescriptor has succeeded, so descriptors it
    // refuses are passed over.
    return std::ranges::any_of(m_Pmt.GetStreamDescriptors(stream), [&](Descriptor const& descriptor) {
        RegistrationDescriptor_t registration;
        return registration.ParseDescriptor(descriptor) && registration.formatIdentifier == formatIdentifier;
    });
}

} // namespace Vyr
