/*
 * Builds small signalling tables and plays them into a demultiplexer that runs on a fake clock.
 * The builders return a section list, which the feed lays into packets of one PID, numbers and
 * hands to the receiver. Counters last as long as the feed, so the tables of a PID should all go
 * through the same one. What the receiver has scheduled runs in Send and Pass, not in Put.
 */
#include "support/TableFeed.h"

#include "support/Slices.h"

#include <vyr/ts/descriptor/ServiceDescriptor.h>
#include <vyr/ts/table/Mgt.h>

namespace Vyr::Test {

SectionList PatOf(std::map<uint16_t, uint16_t> const& programs, uint8_t version)
{
    Pat pat;
    pat.SetVersion(version);
    for (auto const& [program, pid] : programs)
        pat.AddProgram(program, pid);
    return pat.CreateTable();
}

SectionList PmtOf(uint16_t program, std::vector<std::pair<uint8_t, uint16_t>> const& streams, uint8_t version)
{
    Pmt pmt;
    pmt.SetProgramNumber(program);
    pmt.SetVersion(version);
    for (auto const& [type, pid] : streams)
        pmt.AddStream(type, pid);
    // Read back from the first stream, so the streams must be added before this.
    pmt.SetPcrPid(pmt.GetStreamPid(0));
    return pmt.CreateTable();
}

SectionList SdtOf(std::map<uint16_t, std::string> const& services)
{
    Sdt sdt;
    for (auto const& [id, name] : services) {
        ServiceDescriptor descriptor;
        descriptor.SetServiceType(1);
        descriptor.SetServiceName(ToSlice(FromText(name)));
        Sdt::ServiceInfo_t service{.serviceId = id};
        service.descriptors.AddDescriptor(descriptor.CreateDescriptor());
        sdt.AddService(service);
    }
    return sdt.CreateTable();
}

SectionList MgtOf(uint8_t tvctVersion)
{
    Mgt mgt;
    mgt.AddTable({.tableType = Mgt::TVCT_CURRENT, .pid = PsipAccess::BASE_PID, .version = tvctVersion});
    return mgt.CreateTable();
}

SectionList TvctOf(uint16_t program, uint16_t minor, uint8_t version)
{
    Vct vct(true);
    vct.SetVersion(version);
    vct.AddChannel(
        {.shortName = "NEWS", .majorChannelNumber = 7, .minorChannelNumber = minor, .programNumber = program});
    return vct.CreateTable();
}

void TableFeed::Put(uint16_t pid, SectionList const& table)
{
    ByteSlice const stream(table.GetTotalPacketsSize());
    table.SerializeIntoPackets(stream, pid);
    for (TsPacket& packet : SplitPackets(stream)) {
        // Goes on from the PID's previous table, as a repeated counter would make a packet look
        // like a duplicate. The byte wraps at 256, a multiple of 16, so the four-bit sequence
        // stays unbroken.
        packet.SetContinuityCounter(m_Counters[pid]++);
        m_Receiver.PutTsPacket(packet);
    }
}

void TableFeed::Send(uint16_t pid, SectionList const& table)
{
    Put(pid, table);
    RunSchedule(m_Schedule);
}

void TableFeed::Pass(FakeClock& clock, unsigned milliseconds)
{
    // 2500 ms pass as 1000, 1000 and 500; with 0 the schedule is not run at all.
    while (milliseconds > 0) {
        unsigned const step = std::min(milliseconds, 1000u);
        clock.Advance(step);
        RunSchedule(m_Schedule);
        milliseconds -= step;
    }
}

} // namespace Vyr::Test
