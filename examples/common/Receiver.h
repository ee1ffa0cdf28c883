#pragma once

#include <vyr/tsio/t2mi/T2MIRealtimeExtractor.h>
#include <vyr/tsproc/container/TsContainer.h>

#include <functional>
#include <span>

namespace Example {

/// A transport-stream container and what leads to it. The thread that brings the packets also runs the container's
/// schedule, so that the tables keep up with a file however fast it is read.
class Receiver {
public:
    struct Options_t {
        std::optional<uint16_t> t2miPid;
        uint8_t plp = 0;
        Vyr::TsContainer::Descrambler descrambler;
    };

    explicit Receiver(Options_t const& options);

    Vyr::MediaContainer& GetContainer() { return m_Container; }

    void PutPacket(Vyr::TsPacket const& packet);
    void RunSchedule();

    /// Plays the file from its start, until it ends, the condition holds or the program is interrupted.
    void PlayFile(std::string const& path, std::function<bool()> const& isDone);
    /// Reads ahead, so that the streams can be subscribed to before the file is played. Empty when there is no map.
    Vyr::ProgramMap FindProgramMap(std::string const& path, std::function<bool()> const& isDone);

private:
    /// True when it has run the schedule.
    bool Deliver(std::span<Vyr::TsPacket const> packets);
    void Rewind();

    std::optional<uint16_t> m_T2miPid;
    Vyr::ProgramMap m_Programs;
    bool m_HasSeenPmt = false;
    unsigned m_PacketCount = 0;
    Qen::CSchedule m_Schedule;
    Vyr::TsContainer m_Container;
    Vyr::T2MIRealtimeExtractor m_T2mi;
};

} // namespace Example
