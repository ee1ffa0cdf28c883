/*
 * Feeds hand-built and recorded tables through a demultiplexer, a section layer and a table layer,
 * and checks which changes the PSI, SI and PSIP watchers on top report, and in which order. The
 * fixtures subscribe before they start anything, and their listeners append text to one shared
 * list that is emptied whenever it is read, so an expectation covers what happened since the last
 * reading. Time comes from a fake clock, so timeouts are reached without waiting. The last test
 * instead builds and destroys all three watchers while one thread feeds packets and another runs
 * the schedule.
 */
#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/TableFeed.h"
#include "support/Witness.h"
#include "ts/ModelFixtures.h"

#include <vyr/ts/table/Mgt.h>
#include <vyr/ts/table/Stt.h>

#include <qen/Thread.h>

#include <gmock/gmock.h>

#include <thread>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using enum PsiAccess::PsiTable_e;
using enum SiAccess::SiTable_e;
using enum PsipAccess::PsipTable_e;
using enum TableChange_e;

constexpr uint16_t PSIP_PID = PsipAccess::BASE_PID;

// The members are declared from the bottom layer up, as each is built from those before it.
// Destruction runs the other way, so a watcher in a derived fixture goes before the tables it sits
// on, and the event list outlives the listeners that write to it.
struct Watching : testing::Test {
    /// Notes every change of the table as, for example, "PAT changed".
    void Listen(auto& access, auto table, std::string const& name, auto... program)
    {
        // One subscription for each kind of change. Each listener keeps its own joined label,
        // because the name and the map are gone by the time it is called.
        for (auto const& [change, text] : std::map<TableChange_e, std::string>{
                 {INVALID, " invalid"}, {CHANGED, " changed"}, {UNCHANGED, " unchanged"}, {RESET, " reset"}})
            access.Subscribe(
                table, change, [this, event = name + text](SectionList const&) { events.push_back(event); },
                program...);
    }

    // The result also holds whatever earlier steps left unread. A test that ignores it still
    // clears the list for the next expectation.
    std::vector<std::string> Send(uint16_t pid, SectionList const& table)
    {
        feed.Send(pid, table);
        return Take();
    }

    std::vector<std::string> Pass(unsigned milliseconds)
    {
        feed.Pass(clock, milliseconds);
        return Take();
    }

    std::vector<std::string> Take() { return std::exchange(events, {}); }

    FakeClock clock;
    LogCapture log;
    std::vector<std::string> events;
    Qen::CSchedule schedule;
    Demultiplexer demultiplexer;
    SectionAccess sections{schedule, demultiplexer};
    TableAccess tables{schedule, sections};
    TableFeed feed{schedule, demultiplexer};
};

struct Psi : Watching {
    Psi()
    {
        // Program 5 is in none of the PATs sent here, yet this listener hears of them: a program
        // number does not narrow a subscription to the PAT.
        Listen(psi, PAT, "PAT", 5);
        Listen(psi, CAT, "CAT");
        Listen(psi, PMT, "PMT");
        // For a PMT the number does narrow it. A change to program 2 reaches both PMT listeners,
        // this one first although it subscribed last, while program 1 reaches only the general
        // one.
        Listen(psi, PMT, "PMT2", 2);
        psi.Start();
        tables.Start();
    }

    SectionList const pat = PatOf({{1, 0x100}, {2, 0x200}});
    SectionList const pmt1 = PmtOf(1, {{0x1B, 0x101}});
    SectionList const pmt2 = PmtOf(2, {{0x1B, 0x201}});
    PsiAccess psi{tables, true};
};

TEST_F(Psi, PmtsFollowThePat)
{
    // Until a PAT has named the PID, nothing is collected there.
    EXPECT_THAT(Send(0x100, pmt1), IsEmpty());
    EXPECT_THAT(Send(0, pat), ElementsAre("PAT changed"));
    EXPECT_THAT(Send(0, pat), ElementsAre("PAT unchanged"));
    EXPECT_THAT(Send(0x100, pmt1), ElementsAre("PMT changed"));
    // The PAT puts program 2 on PID 0x200, so its PMT is ignored on the PID of program 1.
    EXPECT_THAT(Send(0x100, pmt2), IsEmpty());
    EXPECT_THAT(Send(0x200, pmt2), ElementsAre("PMT2 changed", "PMT changed"));

    // Program 2 moves from PID 0x200 to 0x100. Its PMT is reset before the PAT is reported, so a
    // listener to the PAT never sees the new one beside a stale PMT.
    EXPECT_THAT(Send(0, PatOf({{1, 0x100}, {2, 0x100}})), ElementsAre("PMT2 reset", "PMT reset", "PAT changed"));
    EXPECT_THAT(Send(0x200, pmt2), IsEmpty());
    EXPECT_THAT(Send(0x100, pmt2), ElementsAre("PMT2 changed", "PMT changed"));
    // Program 1 kept its PID through the move and so kept its table too: the same PMT is
    // unchanged, not changed.
    EXPECT_THAT(Send(0x100, pmt1), ElementsAre("PMT unchanged"));

    // Only program 1 left the PAT, so the reset reaches the general listener and not the one for
    // program 2. The PID is still in use for program 2, but a PMT of program 1 on it no longer
    // counts.
    EXPECT_THAT(Send(0, PatOf({{2, 0x100}})), ElementsAre("PMT reset", "PAT changed"));
    EXPECT_THAT(Send(0x100, pmt1), IsEmpty());
}

TEST_F(Psi, TablesTimeOutAndComeBackChanged)
{
    // The timeout is in seconds, the passes below in milliseconds: 3'000 is beyond the PMT's 2
    // seconds but not yet beyond what the PAT is given.
    psi.SetTimeout(PMT, 2);
    Send(0, pat);
    Send(0x100, pmt1);
    EXPECT_THAT(Pass(3'000), ElementsAre("PMT reset"));
    EXPECT_TRUE(log.Contains(": PMT 1 timed out"));
    EXPECT_THAT(Send(0x100, pmt1), ElementsAre("PMT changed"));
    // The PAT is now 5 seconds old and the second PMT 2 seconds, so both go, the PMT first.
    // Without a PAT the PMT's PID is deaf again until a new one arrives.
    EXPECT_THAT(Pass(2'000), ElementsAre("PMT reset", "PAT reset"));
    EXPECT_TRUE(log.Contains(": PAT timed out"));
    EXPECT_THAT(Send(0x100, pmt1), IsEmpty());
    EXPECT_THAT(Send(0, pat), ElementsAre("PAT changed"));
    EXPECT_THAT(Send(0x100, pmt1), ElementsAre("PMT changed"));
}

TEST_F(Psi, TablesWithoutContentAreReset)
{
    // With no table in hand an empty PAT is reported as invalid, while an empty CAT only reaches
    // the log. Once a good one has been seen, as further down, an empty one is a reset instead.
    psi.HandlePat(PatOf({}));
    psi.HandleCat(Cat().CreateTable());
    EXPECT_THAT(Take(), ElementsAre("PAT invalid"));

    Send(0, pat);
    Send(0x100, pmt1);
    EXPECT_THAT(Send(0x100, PmtOf(1, {})), ElementsAre("PMT reset"));
    // A PMT that was emptied comes back as unchanged, unlike one that timed out, and unlike the
    // PAT and the CAT below, which come back as changed.
    EXPECT_THAT(Send(0x100, pmt1), ElementsAre("PMT unchanged"));
    EXPECT_THAT(Send(0, PatOf({})), ElementsAre("PMT reset", "PAT reset"));
    EXPECT_THAT(Send(0, pat), ElementsAre("PAT changed"));

    Cat cat;
    cat.AddDescriptor(HexDescriptor("09 04 26 10 E0 20"));
    EXPECT_THAT(Send(1, cat.CreateTable()), ElementsAre("CAT changed"));
    EXPECT_THAT(Send(1, Cat().CreateTable()), ElementsAre("CAT reset"));
    EXPECT_THAT(Send(1, cat.CreateTable()), ElementsAre("CAT changed"));
    EXPECT_EQ(log.Count(": Received invalid "), 3u); // a second PAT and CAT within the second are counted, not printed
}

TEST_F(Psi, AStreamOfInvalidTablesIsLoggedOnceASecond)
{
    // The fake clock stands still in this loop, so all 100 tables fall within the same second: the
    // first is printed, the other 99 are only counted.
    for (int table = 0; table < 100; ++table)
        Send(0, PatOf({}));
    EXPECT_EQ(log.Count(": Received invalid PAT."), 1u);
    clock.Advance(1000);
    Send(0, PatOf({}));
    EXPECT_EQ(log.Count(": Received invalid PAT."), 2u);
    // The 101st table is printed with the count of those held back and itself, 99 + 1 = 100.
    EXPECT_TRUE(log.Contains(": Received invalid PAT. (100 times)"));
}

TEST_F(Psi, StartAfterStopRegistersThePmtsAgain)
{
    Send(0, pat);
    Send(0x100, pmt1);
    psi.Stop();
    // The PAT sent after Stop is not reported; all that is left to read is the reset of the PMT
    // that was in hand.
    EXPECT_THAT(Send(0, pat), ElementsAre("PMT reset"));
    psi.Start();
    Send(0, pat);
    EXPECT_THAT(Send(0x100, pmt1), ElementsAre("PMT changed"));
}

TEST_F(Psi, AListenerThatStopsItIsNotOverruledByThePatInHand)
{
    Send(0, pat);
    Send(0x200, pmt2);
    // Dropping program 2 resets its PMT, and the listener calls Stop from inside that callback,
    // halfway through the handling of the new PAT. The rest of that handling must not register
    // program 1 again, or the PMT sent afterwards would be reported.
    psi.Subscribe(PMT, RESET, [&](SectionList const&) { psi.Stop(); });
    Send(0, PatOf({{1, 0x100}}));
    EXPECT_THAT(Send(0x100, pmt1), IsEmpty());
}

struct Si : Watching {
    Si()
    {
        Listen(si, SDT, "SDT");
        Listen(si, TDT, "TDT");
        Listen(si, NIT_ACTUAL, "NIT");
        Listen(si, NIT_OTHER, "other NIT");
        si.Start();
        tables.Start();
    }

    SectionList const sdt = SdtOf({{1, "One"}});
    SiAccess si{tables, false};
};

TEST_F(Si, TheSdtIsReportedWhenItIsNews)
{
    EXPECT_THAT(Send(0x11, sdt), ElementsAre("SDT changed"));
    EXPECT_THAT(Send(0x11, sdt), IsEmpty());
    // Forgetting the CRC counts as losing the table: a reset follows, and the same SDT is news
    // again.
    si.ClearSdtCrc();
    EXPECT_THAT(Pass(1), ElementsAre("SDT reset"));
    EXPECT_THAT(Send(0x11, sdt), ElementsAre("SDT changed"));
    EXPECT_THAT(Send(0x11, SdtOf({})), ElementsAre("SDT reset"));
    EXPECT_THAT(Send(0x11, sdt), ElementsAre("SDT changed"));
    si.Stop();
    si.Start();
    // Stop and Start keep what was known of the SDT, so the same table is reported as unchanged
    // rather than changed. The two passes then place its timeout after more than 10 and at most 11
    // seconds.
    EXPECT_THAT(Send(0x11, sdt), ElementsAre("SDT unchanged"));
    EXPECT_THAT(Pass(10'000), IsEmpty());
    EXPECT_THAT(Pass(1'000), ElementsAre("SDT reset"));
}

TEST_F(Si, EveryTdtIsNewsAndTheNitsAreKeptApart)
{
    SectionList const tdt = TableOf({Section(HexSlice("70 70 05 C0 79 12 45 00"), false)});
    EXPECT_THAT(Send(0x14, tdt), ElementsAre("TDT changed"));
    // A TDT carries no version number, so a repeat that is equal byte for byte is still reported
    // as changed.
    EXPECT_THAT(Send(0x14, tdt), ElementsAre("TDT changed"));

    // The same body is sent under two table ids on one PID. The id alone decides which listener
    // hears it, and neither table replaces the other.
    std::string const oneStream = "F000 F006 0001 0002 F000";
    EXPECT_THAT(Send(0x10, HexTable(0x41, {oneStream})), ElementsAre("other NIT changed"));
    EXPECT_THAT(Send(0x10, HexTable(0x40, {oneStream})), ElementsAre("NIT changed"));
    EXPECT_THAT(Pass(60'000), ElementsAre("NIT reset", "other NIT reset"));
}

/// Section `number` of the three of a NIT other, listing one transport stream.
Section OtherNetworkSection(uint16_t networkId, uint8_t number, uint8_t version = 0)
{
    // The section number doubles as the last byte of the transport stream id, so the three
    // sections differ in content. Finalize comes after the setters, once all header fields have
    // their values.
    Section section = SectionAround(0x41, FromHex("F000 F006 00" + ToHex(Bytes{number}) + " 0001 F000"));
    section.SetTableIdExtension(networkId);
    section.SetVersion(version);
    section.SetSegment(number, 2);
    section.Finalize();
    return section;
}

/// The network_id of any section that the list holds.
uint16_t NetworkIdOf(SectionList const& table)
{
    // The count is that of the slots, and a slot may be empty when a section is missing, so the
    // first one filled gives the id. 0xFFFF stands for a list without any section.
    for (size_t slot = 0; slot < table.GetSectionCount(); ++slot)
        if (auto const section = table.GetSection(slot))
            return section->GetTableIdExtension();
    return 0xFFFF;
}

TEST_F(Si, EachOtherNetworkHasItsOwnNit)
{
    std::vector<std::string> networks;
    for (auto [change, text] : {std::pair{CHANGED, " changed"}, {UNCHANGED, " unchanged"}, {RESET, " reset"}})
        si.Subscribe(NIT_OTHER, change, [&networks, text](SectionList const& table) {
            networks.push_back(std::to_string(NetworkIdOf(table)) + text + " with " +
                               std::to_string(table.GetSectionCount()));
        });
    // Sends every section as a table of its own, which lets the test choose their order freely.
    // Take drops what the fixture's own listener noted, as only the network ids matter here.
    auto const send = [&](std::vector<std::pair<uint16_t, uint8_t>> const& sections, uint8_t version = 0) {
        for (auto const& [networkId, number] : sections)
            feed.Send(0x10, TableOf({OtherNetworkSection(networkId, number, version)}));
        Take();
        return std::exchange(networks, {});
    };
    std::vector<std::pair<uint16_t, uint8_t>> const inTurn = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    std::vector<std::pair<uint16_t, uint8_t>> const interleaved = {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};

    EXPECT_THAT(send(interleaved), ElementsAre("1 changed with 3", "2 changed with 3"));
    EXPECT_THAT(send(inTurn), IsEmpty());
    EXPECT_THAT(send(interleaved), IsEmpty());
    // Network 1 begins again but does not finish, amid a full round of network 2. As neither
    // version is new, nothing is reported.
    EXPECT_THAT(send({{2, 0}, {1, 0}, {2, 1}, {2, 2}}), IsEmpty());
    EXPECT_THAT(send({{1, 0}, {1, 1}, {1, 2}}, 1), ElementsAre("1 changed with 3"));
    // Network 1 falls back from version 1 to 0, and a lower version is a change as well. Network 2
    // is still at version 0 and stays silent.
    EXPECT_THAT(send(inTurn), ElementsAre("1 changed with 3"));
    EXPECT_THAT(send({{3, 0}, {3, 1}, {3, 2}}), ElementsAre("3 changed with 3"));

    std::vector<std::string> resets;
    // Twelve seconds outlast the NIT timeout, but network 2 is sent again each second and
    // survives. Each network must therefore have a timer of its own.
    for (int second = 0; second < 12; ++second) {
        feed.Pass(clock, 1'000);
        for (auto const& event : send({{2, 0}, {2, 1}, {2, 2}}))
            resets.push_back(event);
    }
    EXPECT_THAT(resets, ElementsAre("1 reset with 3", "3 reset with 3"));
    EXPECT_THAT(send(inTurn), ElementsAre("1 changed with 3"));
    EXPECT_TRUE(log.Contains(": NIT_OTHER timed out"));

    // A new version whose first section is lost, then silence: the reset is network 1's, and clears its table.
    resets.clear();
    send({{1, 1}}, 1);
    for (int second = 0; second < 12; ++second) {
        feed.Pass(clock, 1'000);
        for (auto const& event : send({{2, 0}, {2, 1}, {2, 2}}))
            resets.push_back(event);
    }
    // Network 3 was reset in the first silence and is not reset a second time.
    EXPECT_THAT(resets, ElementsAre("1 reset with 3"));
    EXPECT_THAT(send(inTurn), ElementsAre("1 changed with 3"));
}

TEST_F(Si, CollectsTheNitsOfAtMost256OtherNetworks)
{
    // Two networks more than fit, ids 1 to 258. Put only queues them and the schedule runs once
    // afterwards; the message still appears once, although two networks are turned away.
    for (unsigned networkId = 1; networkId <= TableAccess::MAX_TABLES_OF_A_KIND + 2; ++networkId) {
        Section section = SectionAround(0x41, FromHex("F000 F006 0001 0002 F000"));
        section.SetTableIdExtension(uint16_t(networkId));
        section.Finalize();
        feed.Put(0x10, TableOf({section}));
    }
    RunSchedule(schedule);
    EXPECT_EQ(Take().size(), TableAccess::MAX_TABLES_OF_A_KIND);
    EXPECT_EQ(log.Count("256 tables of a kind on PID 0x10, no more are collected"), 1u);
}

TEST_F(Si, FindsTheTablesThatTsharkFindsInABroadcast)
{
    VYR_REQUIRE_CAPTURE("dvb-multiplex.ts");
    std::string serviceIds;
    // Joins the ids with commas as tshark prints them. A second report of a change would add its
    // ids without a comma between, so the comparison also fails if the SDT is reported twice.
    si.Subscribe(SDT, CHANGED, [&](SectionList const& table) {
        Sdt const parsed(table);
        for (size_t i = 0; i < parsed.GetServiceCount(); ++i)
            serviceIds += (i ? ",0x" : "0x") + ToHex(Bytes{uint8_t(parsed.GetServiceIdByIndex(i) >> 8),
                                                           uint8_t(parsed.GetServiceIdByIndex(i))});
    });
    for (TsPacket const& packet : SplitPackets(ReadFile(CapturePath("dvb-multiplex.ts"))))
        demultiplexer.PutTsPacket(packet);
    RunSchedule(schedule);
    EXPECT_EQ(serviceIds,
              TsharkFields(CapturePath("dvb-multiplex.ts"), {"dvb_sdt.svc.id"}, "mpeg_sect.tid == 0x42").at(0).at(0));
}

struct Psip : Watching {
    Psip()
    {
        Listen(*psip, MGT, "MGT");
        Listen(*psip, TVCT, "TVCT");
        Listen(*psip, CVCT, "CVCT");
        Listen(*psip, STT, "STT");
        psip->Start();
        tables.Start();
    }

    // Held by pointer so that a test can destroy the watcher while the tables and the feed below
    // it live on.
    std::unique_ptr<PsipAccess> psip = std::make_unique<PsipAccess>(tables, false);
};

TEST_F(Psip, TheMgtDecidesWhichTablesAreCollected)
{
    EXPECT_THAT(Send(PSIP_PID, TvctOf(1, 1, 3)), IsEmpty());
    EXPECT_THAT(Send(PSIP_PID, MgtOf(3)), ElementsAre("MGT changed"));
    // The MGT announced version 3, so a TVCT of version 4 is passed over until an MGT announces
    // that one.
    EXPECT_THAT(Send(PSIP_PID, TvctOf(1, 1, 4)), IsEmpty());
    EXPECT_THAT(Send(PSIP_PID, TvctOf(1, 1, 3)), ElementsAre("TVCT changed"));

    Stt stt;
    stt.SetVersion(0);
    stt.SetSystemTime(1'000'000);
    EXPECT_THAT(Send(PSIP_PID, stt.CreateTable()), ElementsAre("STT changed"));
    EXPECT_TRUE(log.Contains(": Received STT."));

    EXPECT_THAT(Send(PSIP_PID, MgtOf(4)), ElementsAre("TVCT reset", "STT reset", "MGT changed"));
    EXPECT_THAT(Send(PSIP_PID, TvctOf(1, 1, 4)), ElementsAre("TVCT changed"));

    Mgt cable;
    cable.AddTable({.tableType = Mgt::CVCT_CURRENT, .pid = 0x1FFC});
    // Both resets come although no STT arrived since the last MGT: a new MGT resets what the old
    // one listed, received or not.
    EXPECT_THAT(Send(PSIP_PID, cable.CreateTable()), ElementsAre("TVCT reset", "STT reset", "MGT changed"));
    // The CVCT is collected on the PID that the MGT gives for it, not on the base PID.
    EXPECT_THAT(Send(0x1FFC, Vct(false).CreateTable()), ElementsAre("CVCT changed"));
}

TEST_F(Psip, ALostMgtTakesTheOthersWithIt)
{
    Send(PSIP_PID, MgtOf(0));
    EXPECT_THAT(Send(PSIP_PID, Mgt().CreateTable()), ElementsAre("TVCT reset", "STT reset", "MGT reset"));
    // Unlike an empty PAT, an empty MGT leaves no line in the log.
    EXPECT_THAT(log.Lines(), IsEmpty());
    EXPECT_THAT(Send(PSIP_PID, MgtOf(0)), ElementsAre("MGT changed"));
    EXPECT_THAT(Pass(5'000), ElementsAre("TVCT reset", "STT reset", "MGT reset"));
    EXPECT_TRUE(log.Contains(": MGT timed out"));
}

TEST_F(Psip, TheTvctOutlastsStopButNotDestruction)
{
    Send(PSIP_PID, MgtOf(0));
    psip->Stop();
    EXPECT_THAT(Send(PSIP_PID, TvctOf(1, 1)), ElementsAre("TVCT changed"));
    feed.Put(PSIP_PID, TvctOf(1, 2));
    // This takes the second TVCT only part of the way: it has not been reported when the watcher
    // is destroyed, and the run inside the next Send must not deliver it to the dead object.
    schedule.ProcessDueEvents();
    psip.reset();
    EXPECT_THAT(Send(PSIP_PID, TvctOf(1, 3)), IsEmpty());
}

TEST_F(Psip, DeliversTheTvctOfABroadcast)
{
    VYR_REQUIRE_CAPTURE("atsc-tvct.ts");
    auto const packets = SplitPackets(ReadFile(CapturePath("atsc-tvct.ts")));
    std::string lastName;
    psip->Subscribe(TVCT, CHANGED, [&](SectionList const& table) { lastName = Vct(table).GetShortName(3); });
    // The recording lacks the MGT that would tell the version.
    for (uint8_t version = 0; version < 32; ++version) {
        Send(PSIP_PID, MgtOf(version));
        for (TsPacket const& packet : packets)
            demultiplexer.PutTsPacket(packet);
        RunSchedule(schedule);
    }
    EXPECT_THAT(lastName, testing::StartsWith("Quest"));
}

TEST(EngineThreads, WatchersComeAndGoWhilePacketsAndScheduleRun)
{
    LogCapture const quiet;
    Qen::CSchedule schedule;
    Demultiplexer demultiplexer;
    Qen::CThread driver({&schedule, &Qen::CSchedule::ProcessSchedule}, "Tables");
    driver.Run();
    // Declared after the driver, so at the end the feeding thread is stopped and joined first,
    // then the driver, and only then do the demultiplexer and the schedule go.
    std::jthread const input([&](std::stop_token const& stop) {
        TableFeed feed(schedule, demultiplexer);
        for (unsigned i = 0; !stop.stop_requested(); ++i) {
            // Program 2 alternates between PIDs 0x200 and 0x201, so PMTs are registered and
            // dropped all the time, while program 1 stays put and can be waited for.
            feed.Put(0, PatOf({{1, 0x100}, {2, 0x200 + i % 2}}));
            feed.Put(0x100, PmtOf(1, {{0x1B, 0x101}}, i % 32));
            feed.Put(0x11, SdtOf({{1, "One"}}));
            feed.Put(PSIP_PID, MgtOf(0));
            feed.Put(PSIP_PID, TvctOf(1, i % 8));
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 20; ++round) {
        // The collectors come before the watchers so that they outlive them: packets keep arriving
        // while the round tears everything down.
        Collector<SectionList> pmts, sdts, tvcts;
        SectionAccess sections(schedule, demultiplexer);
        TableAccess tables(schedule, sections);
        PsiAccess psi(tables, true);
        SiAccess si(tables, true);
        PsipAccess psip(tables, true);
        psi.Subscribe(PMT, CHANGED, pmts);
        si.Subscribe(SDT, CHANGED, sdts);
        psip.Subscribe(TVCT, CHANGED, tvcts);
        tables.Start();
        psi.Start();
        si.Start();
        psip.Start();
        ASSERT_TRUE(WaitFor([&] { return pmts.Count() > 0 && sdts.Count() > 0 && tvcts.Count() > 0; }));
        // Restarting right before the destructors run leaves them to cope with a collection that
        // has only just begun again.
        tables.RestartTableCollection();
    }
}

} // namespace
} // namespace Vyr::Test
