/*
 * Checks the program maps that a TsContainer builds from PAT, PMT, CAT, SDT and the ATSC tables,
 * first against ffprobe, then for when they are delivered. For the timing tests a fixture sends
 * tables on a fake clock and repeats them as a broadcast would, so that stopping a table can be
 * told from merely waiting. Maps reach listeners only when the schedule runs, so results are read
 * after running it. The last test uses real threads to subscribe, feed tables and destroy
 * containers at the same time.
 */
#include "support/Collector.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/TableFeed.h"

#include <qen/Thread.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using enum Program::StreamType_e;

constexpr uint16_t PSIP_PID = PsipAccess::BASE_PID;

/// The programs whose PMT ffprobe has seen, without the streams of kinds that the container leaves out.
ProgramMap ProbePrograms(std::string const& path)
{
    std::map<std::string, Program::StreamType_e> const types{
        {"mpeg2video", Mpeg2Video},     {"h264", AvcVideo},        {"hevc", HevcVideo},
        {"aac", AacAdtsAudio},          {"ac3", Ac3Audio},         {"eac3", Eac3Audio},
        {"dvb_subtitle", DvbSubtitles}, {"dvb_teletext", Teletext}};
    ProgramMap programs;
    Program program;
    // Program and stream lines share this map. Each stream overwrites the keys of the one before,
    // and nothing is cleared until the program ends, so the program's own keys are still there at
    // [/PROGRAM].
    std::map<std::string, std::string> fields;
    for (auto const& line : Split(CommandOutput("ffprobe -v quiet -show_programs " + Quote(path)))) {
        if (size_t const equals = line.find('='); equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        } else if (line == "[/STREAM]") {
            uint32_t const pid = std::stoul(fields["id"], nullptr, 16);
            // ffprobe names the codec by its layer, not by the MPEG version. The version shows in
            // the tag, which holds the stream type from the PMT: 0x0003 is MPEG-1 audio.
            if (fields["codec_name"] == "mp2" || fields["codec_name"] == "mp3")
                program.m_Streams.push_back({pid, fields["codec_tag"] == "0x0003" ? Mpeg1Audio : Mpeg2Audio});
            else if (types.contains(fields["codec_name"]))
                program.m_Streams.push_back({pid, types.at(fields["codec_name"])});
        } else if (line == "[/PROGRAM]") {
            program.m_ProgramNumber = std::stoul(fields["program_num"]);
            program.m_PmtPid = std::stoul(fields["pmt_pid"]);
            program.m_PcrPid = std::stoul(fields["pcr_pid"]);
            program.m_ServiceNameUtf8 = fields["TAG:service_name"];
            program.m_ProviderName = fields["TAG:service_provider"];
            // A program without streams is left out, as one that is known from the PAT only has no
            // PMT to compare.
            if (fields["nb_streams"] != "0")
                programs[program.m_ProgramNumber] = program;
            program = {};
            fields.clear();
        }
    }
    return programs;
}

void ExpectProgramsAsFfprobeGivesThem(std::string const& path)
{
    LogCapture const quiet;
    ProgramMap const ours = ProgramMapOf(ReadFile(path));
    ProgramMap const probed = ProbePrograms(path);
    ASSERT_FALSE(probed.empty());
    ASSERT_EQ(GetProgramMapString(ours), GetProgramMapString(probed));
    // These are the fields that the map string does not show. The tie holds references into the
    // program passed in, which lives through the comparison.
    auto const rest = [](Program const& program) {
        return std::tie(program.m_PmtPid, program.m_PcrPid, program.m_ServiceNameUtf8, program.m_ProviderName);
    };
    // Equal strings mean equal program numbers, so at() finds each one.
    for (auto const& [number, program] : probed)
        EXPECT_EQ(rest(ours.at(number)), rest(program));
}

TEST(ProgramMaps, AgreeWithFfprobeOnAGeneratedMultiplex)
{
    // The one audio input is mapped three times to get three codecs: video and mp2 go to program
    // 6, ac3 and aac to program 9.
    ExpectProgramsAsFfprobeGivesThem(
        Ffmpeg("-f lavfi -i testsrc2=s=64x48:d=1 -f lavfi -i sine=d=1:r=48000 -map 0 -map 1 -map 1 -map 1 "
               "-c:v mpeg2video -c:a:0 mp2 -c:a:1 ac3 -c:a:2 aac -mpegts_flags system_b+nit "
               "-program program_num=6:title=M6:st=0:st=1 -program program_num=9:title=Radio:st=2:st=3",
               "ts"));
}

TEST(ProgramMaps, AgreeWithFfprobeOnBroadcasts)
{
    for (auto const* name : {"dvb-hd.ts", "dvb-multiplex.ts"}) {
        VYR_REQUIRE_CAPTURE(name);
        SCOPED_TRACE(name);
        ExpectProgramsAsFfprobeGivesThem(CapturePath(name));
    }
}

TEST(ProgramMaps, PrintOneLineForEachProgramAndStream)
{
    // 21 has no name of its own and must print as Unknown. PIDs are printed in decimal.
    Program const program{.m_ProgramNumber = 1, .m_Streams = {{256, AvcVideo}, {257, Program::StreamType_e(21)}}};
    EXPECT_EQ(GetProgramMapString({{1, program}}), "Program: 1\n\t256\tH.264 Video\n\t257\tUnknown\n");
}

// A test calls Create first, then sends tables and moves the clock; each step returns the maps
// that it caused. An empty list means that no map was delivered, while a list with one empty
// string means a map without programs.
struct MapDelivery : testing::Test {
    void Create(bool waitForSdt = false, bool waitForTvct = false)
    {
        container.emplace(schedule, TsContainer::Descrambler(), false, waitForSdt, waitForTvct);
        feed.emplace(schedule, container->GetDemultiplexer());
        container->SubscribeProgramMap(maps);
        // Even the first, empty map is not handed over inside the subscribe call but with the next
        // run of the schedule, which Pass(0) brings about.
        EXPECT_EQ(maps.Count(), 0u);
        EXPECT_THAT(Pass(0), ElementsAre(""));
    }

    /// Each map delivered, as "1:One(7.2) 2:" for programs with their names and virtual channels.
    std::vector<std::string> Delivered()
    {
        RunSchedule(schedule);
        std::vector<std::string> texts;
        for (auto const& programs : maps.Take()) {
            std::string& text = texts.emplace_back();
            for (auto const& [number, program] : programs) {
                text += (text.empty() ? "" : " ") + std::to_string(number) + ':' + program.m_ServiceName;
                if (program.m_HasVirtualChannel)
                    text += '(' + std::to_string(program.m_MajorChannelNumber) + '.' +
                            std::to_string(program.m_MinorChannelNumber) + ')';
            }
            // Keeps the newest map for checks on fields that the text leaves out. If nothing was
            // delivered it stays as it was.
            last = programs;
        }
        return texts;
    }

    std::vector<std::string> Send(uint16_t pid, SectionList const& table)
    {
        // The key is PID and table id, so a new version takes the place of the old one and only
        // the new one is repeated by Pass.
        onAir[{pid, table.GetTableId()}] = table;
        feed->Send(pid, table);
        return Delivered();
    }

    /// Lets time pass while the tables on the air are repeated.
    std::vector<std::string> Pass(unsigned milliseconds)
    {
        // Steps of at most a second keep repeating the tables, so none times out on a long wait:
        // 9,999 ms become nine steps of 1,000 and one of 999. With 0 no table is sent and only the
        // schedule runs.
        for (unsigned step; (step = std::min(milliseconds, 1000u)) > 0; milliseconds -= step) {
            for (auto const& [key, table] : onAir)
                feed->Send(key.first, table);
            feed->Pass(clock, step);
        }
        return Delivered();
    }

    // The PAT names two programs, so the map has to wait for the second PMT, and the result is
    // what that last one brings.
    std::vector<std::string> SendPsi()
    {
        EXPECT_THAT(Send(0, PatOf({{1, 0x100}, {2, 0x200}})), IsEmpty());
        EXPECT_THAT(Send(0x100, PmtOf(1, {{0x1B, 0x101}})), IsEmpty());
        return Send(0x200, PmtOf(2, {{0x82, 0x201}, {0x86, 0x202}}));
    }

    FakeClock clock;
    LogCapture log;
    Collector<ProgramMap> maps;
    ProgramMap last;
    std::map<std::pair<uint16_t, uint8_t>, SectionList> onAir;
    // The container and the feed are built on the schedule and so stand after it, to be destroyed
    // before it. The container is optional so that a test can also end it early.
    Qen::CSchedule schedule;
    std::optional<TsContainer> container;
    std::optional<TableFeed> feed;
};

TEST_F(MapDelivery, ComesOnceWithTheLastPmtAndAgainWithTheNames)
{
    Create(true, false);
    EXPECT_THAT(SendPsi(), ElementsAre("1: 2:"));
    // The stream on 0x201 with type 0x82 is left out of the map; 514 is 0x202.
    EXPECT_EQ(GetProgramString(last.at(2)), "Program: 2\n\t514\tScte 35\n");
    EXPECT_THAT(Pass(20'000), IsEmpty());
    // Program 3 is named in the SDT but not in the PAT, so it does not appear.
    EXPECT_THAT(Send(0x11, SdtOf({{1, "One"}, {3, "Three"}})), ElementsAre("1:One 2:"));

    // Once the SDT is no longer repeated it expires, and the map comes again without the name.
    onAir.erase({0x11, Sdt::TABLE_ID});
    EXPECT_THAT(Pass(12'000), ElementsAre("1: 2:"));
}

TEST_F(MapDelivery, WaitsTenSecondsForAMissingPmt)
{
    Create();
    Send(0, PatOf({{1, 0x100}, {2, 0x200}}));
    Send(0x100, PmtOf(1, {{0x1B, 0x101}}));
    // Together with the next line this fixes the limit at exactly 10,000 ms, after which the map
    // comes with the one program that is known.
    EXPECT_THAT(Pass(9'999), IsEmpty());
    EXPECT_THAT(Pass(1), ElementsAre("1:"));
}

TEST_F(MapDelivery, WaitsForTheSdtWhenToldToWaitForBoth)
{
    Create(true, true);
    EXPECT_THAT(SendPsi(), IsEmpty());
    EXPECT_THAT(Send(0x11, SdtOf({{1, "One"}})), ElementsAre("1:One 2:"));

    // Program 2 leaves the PAT. The new map is not there at once but needs the clock to move, by
    // no more than a millisecond, and it keeps the name.
    EXPECT_THAT(Send(0, PatOf({{1, 0x100}})), IsEmpty());
    EXPECT_THAT(Pass(1), ElementsAre("1:One"));
}

TEST_F(MapDelivery, KeepsVirtualChannelsOverAChangeOfThePat)
{
    Create();
    SendPsi();
    Send(PSIP_PID, MgtOf(0));
    EXPECT_THAT(Send(PSIP_PID, TvctOf(1, 2)), ElementsAre("1:(7.2) 2:"));
    EXPECT_THAT(last.at(1).m_ShortName, testing::StartsWith("NEWS"));

    // Only the PAT and one PMT are sent here, so the channel 7.2 has to come from the TVCT
    // received earlier.
    Send(0, PatOf({{1, 0x100}, {3, 0x300}}));
    EXPECT_THAT(Send(0x300, PmtOf(3, {{0x02, 0x301}})), ElementsAre("1:(7.2) 3:"));

    // 0xC7 is the MGT. The TVCT goes on being repeated, yet the virtual channel goes, since it
    // depends on the MGT as well.
    onAir.erase({PSIP_PID, 0xC7});
    EXPECT_THAT(Pass(6'000), ElementsAre("1: 3:"));
}

TEST_F(MapDelivery, AChangeWaitsTwoSecondsUnlessAnotherFollows)
{
    Create();
    SendPsi();
    // The type changes to 0x24, HEVC, under a new version number. The repeats in the next lines
    // carry the same version and do not start the two seconds anew.
    EXPECT_THAT(Send(0x100, PmtOf(1, {{0x24, 0x101}}, 1)), IsEmpty());
    EXPECT_THAT(Pass(1'999), IsEmpty());
    EXPECT_THAT(Pass(1), ElementsAre("1: 2:"));
    EXPECT_EQ(last.at(1).m_Streams.at(0).m_Type, HevcVideo);

    Cat cat;
    cat.AddDescriptor(Descriptor(DescriptorTag::CA, 4));
    EXPECT_THAT(Send(0x100, PmtOf(1, {{0x02, 0x101}}, 2)), IsEmpty());
    // The PMT change is still waiting when the CAT arrives, and the map then comes at once with
    // both. The later five seconds show that the wait does not bring a second one.
    EXPECT_THAT(Send(1, cat.CreateTable()), ElementsAre("1: 2:"));
    // The descriptor of the CAT is found in program 2 too, whose own PMT did not change.
    EXPECT_EQ(last.at(2).m_CaDescriptors.size(), 1u);
    EXPECT_THAT(Pass(5'000), IsEmpty());
}

TEST_F(MapDelivery, EmptiesWhenTheStreamStopsAndRefillsWhenItReturns)
{
    Create();
    SendPsi();
    // Nothing is repeated any more, so the tables expire and a single empty map is delivered. The
    // same tables must then count as new, though their versions are unchanged.
    onAir.clear();
    EXPECT_THAT(Pass(5'000), ElementsAre(""));
    EXPECT_THAT(SendPsi(), ElementsAre("1: 2:"));
}

TEST_F(MapDelivery, ListenersComeAndGo)
{
    Create();
    SendPsi();
    Collector<ProgramMap> newcomer, fleeting;
    // A late listener is given the current map without waiting for a change, and the listeners
    // already there are not called again.
    container->SubscribeProgramMap(newcomer);
    EXPECT_THAT(Delivered(), IsEmpty());
    EXPECT_EQ(newcomer.Take().at(0).size(), 2u);

    // It leaves before the schedule runs, so the delivery that was already due must not reach it.
    container->SubscribeProgramMap(fleeting);
    container->SubscribeProgramMap(newcomer);
    container->UnsubscribeProgramMap(fleeting);
    EXPECT_THAT(Delivered(), ElementsAre("1: 2:"));
    EXPECT_EQ(fleeting.Count(), 0u);

    // The listener destroys the container in the middle of a delivery. The one subscribed after it
    // must then get nothing, and the rest of the run must not touch the container.
    container->SubscribeProgramMap([&](ProgramMap const&) { container.reset(); });
    container->SubscribeProgramMap(fleeting);
    RunSchedule(schedule);
    EXPECT_EQ(fleeting.Count(), 0u);
}

// Three threads work at once: the driver runs the schedule, input feeds tables, and the test
// thread subscribes, unsubscribes and destroys the container.
TEST(ContainerThreads, PacketsScheduleAndHostEachOnTheirOwn)
{
    LogCapture const quiet;
    Qen::CSchedule schedule;
    Qen::CThread driver({&schedule, &Qen::CSchedule::ProcessSchedule}, "Tables");
    driver.Run();

    // Each container dies with events still queued or running.
    for (int round = 0; round < 20; ++round) {
        // The collectors are declared before the container and so outlive it, as it may still
        // deliver to them while it is being destroyed.
        Collector<ProgramMap> maps;
        Collector<Fragment> fragments;
        Collector<SectionList> tables;
        TsContainer container(schedule);
        container.SubscribeProgramMap(maps);
        // Declared after the container, the jthread is destroyed first: it is asked to stop and
        // joined, so the feed no longer uses the demultiplexer when the container goes.
        std::jthread const input([&](std::stop_token const& stop) {
            TableFeed feed(schedule, container.GetDemultiplexer());
            for (unsigned i = 0; !stop.stop_requested(); ++i) {
                // The PMT moves between 0x100 and 0x101 every eight rounds, so PAT changes keep
                // coming. The version numbers stay below 32, as the field has five bits.
                uint16_t const pmtPid = 0x100 + i / 8 % 2;
                feed.Put(0, PatOf({{1, pmtPid}}));
                feed.Put(pmtPid, PmtOf(1, {{0x1B, pmtPid}}, i % 32));
                feed.Put(0x11, SdtOf({{1, "One"}}));
                feed.Put(PSIP_PID, MgtOf(i / 4 % 32));
                feed.Put(PSIP_PID, TvctOf(1, 1, i / 4 % 32));
                std::this_thread::yield();
            }
        });
        // The calls are repeated until a map with program 1 arrives, so they meet the other two
        // threads at many different moments.
        ASSERT_TRUE(WaitFor([&] {
            container.SubscribeFragment(1, 0x100, fragments);
            container.GetPsiAccess().Subscribe(PsiAccess::PsiTable_e::PMT, TableChange_e::CHANGED, tables);
            container.GetStc(1, 0);
            container.GetPsiAccess().Unsubscribe(PsiAccess::PsiTable_e::PMT, TableChange_e::CHANGED, tables);
            container.UnsubscribeFragment(1, 0x100, fragments);
            return std::ranges::any_of(maps.Take(), [](ProgramMap const& programs) { return programs.contains(1); });
        }));
    }
}

} // namespace
} // namespace Vyr::Test
