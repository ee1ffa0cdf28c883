/*
 * Keeps one probe for each stream that the program maps announce and feeds it with access units or
 * with fragments, a choice made once in the constructor. A later map adds probes, or replaces the
 * probe of a stream whose type has changed; Print drains the probes and writes what they counted.
 * The mutex guards maps, units and printing, while fragments go from the container to a probe
 * without it.
 */
#include "common/Report.h"

#include <cstdio>
#include <stdexcept>

using namespace Vyr;

namespace Example {
namespace {

/// The name comes from outside, and is kept from breaking the line or steering the terminal.
std::string GetName(Program const& program)
{
    std::string name = program.m_ServiceNameUtf8.empty() ? program.m_ShortName : program.m_ServiceNameUtf8;
    if (name.empty())
        name = program.m_ServiceName;
    // Taken as unsigned, the bytes of UTF-8 beyond ASCII count as 128 and more, and stay.
    std::erase_if(name, [](unsigned char letter) { return letter < ' '; });
    return name;
}

} // namespace

Report::Report(MediaContainer& container, StreamProbe::Options_t options, bool isFedUnits)
    : m_Container(container), m_Options(std::move(options))
{
    // Settled before the map subscription, as Attach reads it to choose the feed.
    m_HasReadyUnits = isFedUnits || container.SubscribeAu({this, &Report::PutAu});
    container.SubscribeProgramMap({this, &Report::PutProgramMap});
}

Report::~Report()
{
    m_Container.UnsubscribeProgramMap({this, &Report::PutProgramMap});
    m_Container.UnsubscribeAu({this, &Report::PutAu});
    // The container's fragment listeners point at the probes, which die with this object.
    for (auto& [id, probe] : m_Probes)
        Detach(id, probe);
}

void Report::Print()
{
    std::lock_guard const lock(m_Mutex);
    if (m_Programs.empty())
        throw std::runtime_error("no program found");
    // Draining can bring a last unit and raise a count.
    for (auto& [id, probe] : m_Probes)
        probe.Drain();
    for (auto const& [number, program] : m_Programs) {
        std::printf("program %u \"%s\"\n", number, GetName(program).c_str());
        for (Program::Stream_t const& stream : program.m_Streams)
            std::printf("stream pid=%u %s\n", stream.m_Pid, m_Probes.at({number, stream.m_Pid}).Describe().c_str());
    }
}

void Report::PutProgramMap(ProgramMap const& programs)
{
    std::lock_guard const lock(m_Mutex);
    for (auto const& [number, program] : programs) {
        m_Programs[number] = program;
        for (Program::Stream_t const& stream : program.m_Streams)
            Attach({number, stream.m_Pid}, stream.m_Type);
    }
}

void Report::PutAu(unsigned int program, unsigned int pid, AccessUnit const& unit)
{
    std::lock_guard const lock(m_Mutex);
    if (auto const probe = m_Probes.find({program, pid}); probe != m_Probes.end())
        probe->second.PutAu(unit);
}

void Report::Attach(StreamId id, Program::StreamType_e type)
{
    // Maps repeat. A known stream of the same type keeps its probe and counts.
    if (auto const known = m_Probes.find(id); known != m_Probes.end()) {
        if (known->second.GetType() == type)
            return;
        Detach(id, known->second);
        m_Probes.erase(known);
    }
    // Built in place: a map node does not move, so listeners that point at the probe stay valid.
    StreamProbe& probe = m_Probes.try_emplace(id, type, m_Options).first->second;
    if (!m_HasReadyUnits)
        m_Container.SubscribeFragment(id.first, id.second, probe.GetFragmentListener());
}

void Report::Detach(StreamId id, StreamProbe& probe)
{
    if (!m_HasReadyUnits)
        m_Container.UnsubscribeFragment(id.first, id.second, probe.GetFragmentListener());
}

} // namespace Example
