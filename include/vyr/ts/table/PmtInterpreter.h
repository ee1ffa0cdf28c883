#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/StreamType.h>
#include <vyr/ts/table/Pmt.h>

#include <vector>

namespace Vyr {

/// Tells what the streams of a PMT carry, from their stream_type and their descriptors.
///
/// The PMT must outlive the interpreter. A stream index out of range gives 0, Unknown or false.
class VYR_API PmtInterpreter {
public:
    enum class EsType_e {
        Unknown,
        Mpeg2Video,
        AvcVideo,
        HevcVideo,
        J2kVideo,
        AvsPlusVideo,
        Avs2Video,
        Mpeg1Audio,
        Mpeg2Audio,
        AacAdtsAudio,
        AacLatmAudio,
        Ac3Audio,
        Eac3Audio,
        Ac4Audio,
        Smpte302MAudio,
        DraAudio,
        Type82,
        Scte35,
        DvbSubtitles,
        SmpteRdd11,
        VbiData,
        Teletext,
        Smpte2038,
    };

    explicit PmtInterpreter(Pmt const& pmt) : m_Pmt(pmt) {}
    explicit PmtInterpreter(Pmt&&) = delete;

    uint16_t GetProgramNumber() const { return m_Pmt.GetProgramNumber(); }
    uint16_t GetPcrPid() const { return m_Pmt.GetPcrPid(); }
    size_t GetStreamCount() const { return m_Pmt.GetStreamCount(); }
    unsigned GetStreamPid(size_t stream) const { return m_Pmt.GetStreamPid(stream); }
    std::vector<Descriptor> GetDescriptors(size_t stream) const;

    /// GetPrivateDataType for private data, Translate for every other stream.
    EsType_e GetStreamType(size_t stream) const;
    static EsType_e Translate(StreamType_e streamType);
    EsType_e GetPrivateDataType(size_t stream) const;
    bool IsVideoType(size_t stream) const;
    bool IsAudioType(size_t stream) const;

    /// These hold for private data only.
    bool IsPrivateData(size_t stream) const;
    bool IsDvbAc3Audio(size_t stream) const;
    bool IsDvbEac3Audio(size_t stream) const;
    bool ISDvbAc4Audio(size_t stream) const;
    bool IsMpegAtscAc4Audio(size_t stream) const;

    /// These look at the descriptors, whatever the stream_type.
    bool IsDvbSubtitle(size_t stream) const;
    bool IsVbiData(size_t stream) const;
    bool IsTeletext(size_t stream) const;
    bool IsSmpte302MAudio(size_t stream) const;
    bool IsSmpteRdd11(size_t stream) const;
    bool IsSmpte2038(size_t stream) const;
    bool IsHevcVideo(size_t stream) const;
    bool IsDraAudio(size_t stream) const;
    bool IsRegistrationDescriptorPresent(size_t stream, uint32_t formatIdentifier) const;

private:
    bool HasDescriptor(size_t stream, uint8_t tag) const { return m_Pmt.GetStreamDescriptorCount(stream, tag) != 0; }

    Pmt const& m_Pmt;
};

} // namespace Vyr
