#pragma once

#include "common/StreamProbe.h"

#include <vyr/tsproc/container/MediaContainer.h>

#include <mutex>

namespace Example {

/// Follows the programs of any container and probes all their streams: through ready access units where the container
/// offers them, else through its fragments. A program stays in the report when it leaves the map.
///
/// Print it, and destroy it, only when the container has ceased to deliver.
class Report : Qen::CUncopyable {
public:
    /// `isFedUnits` is for a container that offers its units in a way of its own, which the host connects to PutAu.
    Report(Vyr::MediaContainer& container, StreamProbe::Options_t options, bool isFedUnits = false);
    ~Report();

    void PutAu(unsigned int program, unsigned int pid, Vyr::AccessUnit const& unit);

    /// Writes a line for each program to standard output, and under it one for each stream. Throws when there is none.
    void Print();

private:
    using StreamId = std::pair<unsigned int, unsigned int>; ///< Program and PID.

    void PutProgramMap(Vyr::ProgramMap const& programs);
    void Attach(StreamId id, Vyr::Program::StreamType_e type);
    void Detach(StreamId id, StreamProbe& probe);

    Vyr::MediaContainer& m_Container;
    StreamProbe::Options_t const m_Options;
    bool m_HasReadyUnits = false;
    std::mutex m_Mutex;
    Vyr::ProgramMap m_Programs;
    std::map<StreamId, StreamProbe> m_Probes;
};

} // namespace Example
