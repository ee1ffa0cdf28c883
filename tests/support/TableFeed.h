#pragma once

#include "support/FakeClock.h"
#include "support/TsPlayback.h"

// Small tables, and a way to put them on the air of a receiver that runs on a fake clock.

namespace Vyr::Test {

/// From program number to PMT PID.
SectionList PatOf(std::map<uint16_t, uint16_t> const& programs, uint8_t version = 0);
/// Pairs of stream_type and PID; the first stream carries the PCR.
SectionList PmtOf(uint16_t program, std::vector<std::pair<uint8_t, uint16_t>> const& streams, uint8_t version = 0);
/// From service_id to name.
SectionList SdtOf(std::map<uint16_t, std::string> const& services);
/// Announces a TVCT of that version on the base PID.
SectionList MgtOf(uint8_t tvctVersion);
/// One channel, 7.`minor` "NEWS".
SectionList TvctOf(uint16_t program, uint16_t minor, uint8_t version = 0);

/// Numbers the packets of each PID, hands them to the receiver and runs the schedule.
class TableFeed {
public:
    TableFeed(Qen::CSchedule& schedule, Demultiplexer& receiver) : m_Schedule(schedule), m_Receiver(receiver) {}

    /// Without running the schedule.
    void Put(uint16_t pid, SectionList const& table);
    void Send(uint16_t pid, SectionList const& table);
    /// Lets time pass, with the schedule run at least once a second.
    void Pass(FakeClock& clock, unsigned milliseconds);

private:
    Qen::CSchedule& m_Schedule;
    Demultiplexer& m_Receiver;
    std::map<uint16_t, uint8_t> m_Counters;
};

} // namespace Vyr::Test
