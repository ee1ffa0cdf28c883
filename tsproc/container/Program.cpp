#include <vyr/tsproc/container/Program.h>

#include <array>

namespace Vyr {

std::string GetStreamTypeString(Program::StreamType_e type)
{
    static constexpr std::array NAMES{
        "Unknown",     "MPEG1 Audio",   "MPEG2 Audio", "AAC Audio (Raw)", "AAC Audio (ADTS)", "AAC Audio (LOAS)",
        "AC3 Audio",   "EAC3 Audio",    "AC4 Audio",   "S302 Audio",      "DRA Audio",        "J2K Video",
        "H.264 Video", "H.265 Video",   "MPEG2 Video", "AVS+ Video",      "AVS2 Video",       "SMPTE 2038",
        "Scte 35",     "DVB Subtitles", "Teletext",
    };
    static_assert(NAMES.size() == static_cast<size_t>(Program::StreamType_e::Teletext) + 1);

    auto const index = static_cast<size_t>(type);
    return NAMES[index < NAMES.size() ? index : 0];
}

std::string GetProgramString(Program const& program)
{
    std::string text = "Program: " + std::to_string(program.m_ProgramNumber) + '\n';
    for (auto const& stream : program.m_Streams)
        text += '\t' + std::to_string(stream.m_Pid) + '\t' + GetStreamTypeString(stream.m_Type) + '\n';
    return text;
}

std::string GetProgramMapString(ProgramMap const& programs)
{
    std::string text;
    for (auto const& [number, program] : programs)
        text += GetProgramString(program);
    return text;
}

} // namespace Vyr
