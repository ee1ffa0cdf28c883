#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vyr {

/// One service as a container describes it, or as the multiplexer is to announce it.
///
/// A container fills only what its source gives; everything else stays 0 or empty.
struct Program {
    enum class StreamType_e : uint32_t {
        Unknown,
        Mpeg1Audio,
        Mpeg2Audio,
        AacRawAudio, ///< The decoder configuration travels out of band.
        AacAdtsAudio,
        AacLoasAudio,
        Ac3Audio,
        Eac3Audio,
        Ac4Audio,
        S302Audio,
        DraAudio,
        J2kVideo,
        AvcVideo,
        HevcVideo,
        Mpeg2Video,
        AvsPlusVideo,
        Avs2Video,
        Smpte2038,
        Scte35,
        DvbSubtitles,
        Teletext,
    };

    struct Stream_t {
        /// In a container without PIDs, the identifier under which its listeners know the stream.
        uint32_t m_Pid = 0;
        StreamType_e m_Type = StreamType_e::Unknown;
        std::vector<Descriptor> m_Descriptors{};
    };

    uint32_t m_ProgramNumber = 0;
    /// The number the multiplexer announces; 0 stands for the key in the program map.
    uint32_t m_OutputProgramNumber = 0;
    uint16_t m_PmtPid = 0;
    uint32_t m_PcrPid = 0;
    std::vector<Descriptor> m_ProgramDescriptors{};
    /// The descriptors of the CAT, the same in every program of a multiplex.
    std::vector<Descriptor> m_CaDescriptors{};
    std::vector<Stream_t> m_Streams{};
    /// 1 for a program built from a PMT; ATSC 3.0 services have 4 (ROUTE) or 5 (MMTP).
    uint32_t m_PmtReceived = 0;

    /// As the SDT carries it, in DVB text encoding.
    std::string m_ServiceName{};
    std::string m_ServiceNameUtf8{};
    /// The short name of the ATSC virtual channel.
    std::string m_ShortName{};
    /// As the SDT carries it, in DVB text encoding.
    std::string m_ProviderName{};
    /// DVB service_type.
    uint8_t m_ServiceType = 0;

    /// 1 when the four fields below come from a TVCT.
    uint32_t m_HasVirtualChannel = 0;
    uint32_t m_MajorChannelNumber = 0;
    uint32_t m_MinorChannelNumber = 0;
    uint32_t m_ModulationMode = 0;
    uint32_t m_ChannelTsid = 0;
};

/// Programs by program number.
using ProgramMap = std::map<unsigned int, Program>;

/// A display name such as "H.264 Video".
VYR_API std::string GetStreamTypeString(Program::StreamType_e type);
/// One line for the program, then one with PID and type for each stream.
VYR_API std::string GetProgramString(Program const& program);
VYR_API std::string GetProgramMapString(ProgramMap const& programs);

} // namespace Vyr
