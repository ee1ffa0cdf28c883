/*
 * Runs vyr-receive and vyr-send as child processes, on files and over UDP and RTP, and checks
 * reports, datagrams, exit status and complaints. Most tests build a transport stream, some damage
 * or thin it out packet by packet, and then compare the report with ffprobe's view or with that of
 * the undamaged stream. Sending is checked both by a recorder that keeps the datagrams and by
 * letting the receiver listen to the sender. Where pacing would make a result depend on the
 * machine's load, the command runs with the ideal clock preloaded.
 */
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Network.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/TsPlayback.h"
#include "support/Udp.h"
#include "support/Witness.h"

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::MatchesRegex;
using testing::StartsWith;

std::string const RECEIVE = Quote(BuildPath("bin/vyr-receive")) + ' ';
std::string const SEND = Quote(BuildPath("bin/vyr-send")) + ' ';
/// Goes before a command. On the real clock a busy machine makes vyr-send drop datagrams as too late.
std::string const ON_IDEAL_CLOCK = "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=$LD_PRELOAD:" +
                                   Quote(BuildPath("lib/test/examples/libvyr-clock.so")) + ' ';

/// A second at 1 Mbit/s.
std::string Clip()
{
    // -muxrate pads the stream with null packets to a constant 1 Mbit/s, which is the bitrate that
    // the RTP test expects of vyr-send when it is given none. The service name and the two streams
    // are what IsReportOfClip() looks for.
    return Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=1 -f lavfi -i sine=r=48000:d=1 -c:v libx264 -b:v 300k -g 5 "
                  "-c:a aac -metadata service_name=Clip -muxrate 1M",
                  "ts");
}

std::string Url(std::string const& scheme, uint16_t port, std::string const& address = "127.0.0.1")
{
    return scheme + "://" + address + ':' + std::to_string(port);
}

// ElementsAre() allows exactly these three lines in this order, and MatchesRegex() must match a
// whole line, hence the trailing wildcards.
auto IsReportOfClip()
{
    return ElementsAre("program 1 \"Clip\"", MatchesRegex("stream pid=256 kind=\"H.264 Video\" units=[0-9]+ 320x240.*"),
                       MatchesRegex("stream pid=257 kind=\"AAC.*\" units=[0-9]+ 48000Hz 1/0.*"));
}

TEST(VyrReceive, CountsTheUnitsOfAFileAsFfprobeDoes)
{
    auto const lines = Split(CommandOutput(RECEIVE + Quote(Clip())));
    ASSERT_THAT(lines, IsReportOfClip());
    // Packets are counted here, not decoded frames, as the receiver runs without --decode and only
    // splits the stream into units.
    auto const count = [](char const* kind) {
        return FfprobeNumbers(Clip(), "packet=size", std::string("-select_streams ") + kind).size();
    };
    // The end of the file ends the last picture.
    EXPECT_THAT(lines[1], HasSubstr(" units=" + std::to_string(count("v")) + ' '));
    EXPECT_THAT(lines[2], HasSubstr(" units=" + std::to_string(count("a")) + ' '));
}

TEST(VyrReceive, FollowsAChangeOfTheAudioParameters)
{
    TempDir const directory;
    for (std::string const codec : {"aac", "mp2"}) {
        auto const tone = [&](std::string const& channels) {
            return ReadFile(Ffmpeg("-f lavfi -i sine=r=48000:d=2 -c:a " + codec + " -ac " + channels, "ts"));
        };
        // Mono is followed by stereo in one file. The report must show 2/0, the layout of the
        // second part, so parameters fixed at the first frame would fail.
        auto const path = directory.Write(codec, Join({tone("1"), tone("2")}));
        EXPECT_THAT(CommandOutput(RECEIVE + Quote(path)), HasSubstr("48000Hz 2/0")) << codec;
    }
}

TEST(VyrReceive, ReportsAServiceWhosePatListsOthersThatAreNotThere)
{
    // ffmpeg numbers the PIDs of its PMTs from 0x1000, so the second program has this one.
    constexpr unsigned SECOND_PMT_PID = 0x1001;
    Bytes const multiplex = ReadFile(Ffmpeg("-f lavfi -i sine=r=48000:d=1 -map 0 -map 0 -c:a mp2 "
                                            "-program title=Kept:st=0 -program title=Cut:st=1",
                                            "ts"));
    // Copies the multiplex in packets of 188 bytes but leaves out the second PMT; the PID is the
    // low 13 bits of bytes 1 and 2. The PAT stays as it was and still lists both programs.
    Bytes service;
    for (size_t offset = 0; offset < multiplex.size(); offset += 188)
        if ((LoadBe16(&multiplex[offset + 1]) & 0x1FFF) != SECOND_PMT_PID)
            Append(service, ByteView(multiplex).subspan(offset, 188));
    TempDir const directory;
    // An MP2 frame holds 1152 samples, so one second at 48 kHz takes 41.7 frames, rounded up to 42
    // units. On the ideal clock a wait for the absent PMT costs no real time.
    EXPECT_THAT(Split(CommandOutput(ON_IDEAL_CLOCK + RECEIVE + Quote(directory.Write("service.ts", service)))),
                ElementsAre("program 1 \"Kept\"", MatchesRegex("stream pid=256 .* units=42 48000Hz.*")));
}

TEST(VyrReceive, ListsTheCompleteProgramsOfAShortPieceOfAMultiplex)
{
    VYR_REQUIRE_CAPTURE("dvb-multiplex.ts");
    // Its first packets, with one PAT, less the PMTs of three programs: others are not in the piece either.
    constexpr size_t PACKETS = 3000;
    Bytes const multiplex = ReadFile(CapturePath("dvb-multiplex.ts"));
    Bytes piece;
    for (size_t offset = 0; offset < PACKETS * TsPacket::SIZE; offset += TsPacket::SIZE)
        if (unsigned const pid = LoadBe16(&multiplex[offset + 1]) & 0x1FFF; pid < 259 || pid > 261)
            Append(piece, ByteView(multiplex).subspan(offset, TsPacket::SIZE));
    TempDir const directory;
    std::string const path = directory.Write("piece.ts", piece);

    // A program that the PAT lists but whose PMT is not in the piece has no streams in ffprobe's
    // view, so nb_streams tells the complete ones.
    std::vector<std::string> complete;
    for (auto const& program : Ffprobe(path, "program=program_id,nb_streams"))
        if (program.at("nb_streams") != "0")
            complete.push_back("program " + program.at("program_id"));
    std::ranges::sort(complete);
    // These lines are cut after the number, so that a program's name does not matter. Unlike the
    // list from ffprobe they are not sorted, so the comparison also fixes the order in which the
    // receiver prints them, that of the sorted strings.
    std::vector<std::string> listed;
    for (auto const& line : Split(CommandOutput(ON_IDEAL_CLOCK + RECEIVE + Quote(path))))
        if (line.starts_with("program "))
            listed.push_back(line.substr(0, line.find(' ', std::string("program ").size())));
    // Two empty lists would be equal, so the count is checked too.
    EXPECT_THAT(complete, testing::SizeIs(4));
    EXPECT_EQ(listed, complete);
}

TEST(VyrReceive, ReadsABroadcastThatLostSyncBytesAndDoubledPacketsAsTheCleanOne)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    Bytes const clean = ReadFile(CapturePath("dvb-hd.ts"));
    Bytes damaged = WithDoubledPackets(clean, 2);
    // Overwrites the sync byte of the first six packets, so that the reader has to find the packet
    // grid later in the file.
    for (size_t packet = 0; packet < 6; ++packet)
        damaged[packet * TsPacket::SIZE] = 0;
    TempDir const directory;
    // The name of the program is lost: the file's only SDT is among those six.
    auto const streams = [&](Bytes const& stream) {
        auto lines = Split(CommandOutput(RECEIVE + Quote(directory.Write("stream.ts", stream))));
        // The program line is dropped because its name differs between the two runs; only the
        // streams have to agree.
        std::erase_if(lines, [](std::string const& line) { return !line.starts_with("stream "); });
        return lines;
    };
    auto const expected = streams(clean);
    // Guards the comparison below, which two reports without any stream would also pass.
    EXPECT_THAT(expected, testing::Contains(MatchesRegex("stream pid=120 .* units=48 .*")));
    EXPECT_EQ(streams(damaged), expected);
}

TEST(VyrReceive, TellsOfDamageOnceThoughItReadsTheFileTwice)
{
    // Junk between two packets soon after the tables: the reading ahead for them stops before it.
    Bytes const clip = ReadFile(Clip());
    // At 1 Mbit/s the clip has about 660 packets, so the junk comes after roughly 0.15 s.
    constexpr size_t JUNK_AT = 100 * TsPacket::SIZE;
    Bytes const head(clip.begin(), clip.begin() + JUNK_AT), tail(clip.begin() + JUNK_AT, clip.end());
    TempDir const directory;
    // The 1000 zero bytes are no multiple of 188: five packets make 940, and 60 are left over. The
    // packets behind them are therefore off the old grid, and the reader has to synchronise again.
    auto const result = RunCommand(RECEIVE + Quote(directory.Write("damaged.ts", Join({head, Bytes(1000), tail}))));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(Split(result.out), IsReportOfClip());
    // Counts whole lines on stderr, so a second complaint from the second reading would fail the
    // test.
    EXPECT_EQ(std::ranges::count(Split(result.err), "Corrupted file."), 1) << result.err;
}

TEST(VyrReceive, ReportsBroadcasts)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    auto const report = [](char const* name, char const* options = "") {
        return Split(CommandOutput(RECEIVE + Quote(CapturePath(name)) + options));
    };
    EXPECT_THAT(report("dvb-hd.ts"),
                IsSupersetOf({StartsWith("program 257 \"France 2\""),
                              StartsWith("stream pid=120 kind=\"H.264 Video\" units=48 1920x1080")}));
    EXPECT_THAT(report("dvb-multiplex.ts"), testing::Contains(StartsWith("program ")).Times(8));
    EXPECT_THAT(report("t2mi.ts", " --t2mi 0x40:102"), testing::Contains("program 6141 \"CANAL CAPITAL\""));
    // How much of these files can be read is left open: a report and a reported error both pass,
    // but a higher status does not.
    for (char const* const damaged : {"damaged-sd.ts", "damaged-packets.ts"})
        EXPECT_LE(RunCommand(RECEIVE + Quote(CapturePath(damaged))).status, 1);
}

TEST(VyrReceive, SavesTheOnlyPictureOfAFile)
{
    VYR_REQUIRE_CAPTURE("hevc-uhd-start.ts");
    TempDir const directory;
    std::string const snapshot = directory.Path("only.jpg");
    // No second picture follows to push the first one out, so it has to be obtained at the end of
    // the file.
    CommandOutput(RECEIVE + Quote(CapturePath("hevc-uhd-start.ts")) + " --snapshot " + Quote(snapshot));
    EXPECT_EQ(Ffprobe(snapshot, "stream=codec_name,width,height").at(0),
              (std::map<std::string, std::string>{{"codec_name", "mjpeg"}, {"width", "3840"}, {"height", "2160"}}));
}

TEST(VyrReceive, HearsVyrSendInAGroupAndEndsOnCtrlC)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    for (char const* const scheme : {"udp", "rtp"}) {
        std::string const url = Url(scheme, 5000, "239.1.2.3");
        ChildProcess receiver(RECEIVE + url + " --fec");
        // Datagrams sent before the receiver has joined the group would be lost, so the test waits
        // until the kernel lists the membership.
        ASSERT_TRUE(WaitFor([] { return RunCommand("ip maddress | grep -F 239.1.2.3").status == 0; }));
        CommandOutput(ON_IDEAL_CLOCK + SEND + Quote(Clip()) + ' ' + url);
        UdpSender().Send(FromHex("80"), 5000, "239.1.2.3"); // its complaint shows that it has read all before
        ASSERT_TRUE(receiver.WaitForOutput("Purge IP packet"));
        // The receiver was given no --seconds and a live source has no end, so it runs until it is
        // stopped here and must still print its full report.
        auto const result = receiver.Stop();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(Split(result.out), IsReportOfClip());
    }
}

TEST(VyrSend, SendsTheFileInRtpAtItsOwnBitrateOrAnother)
{
    Bytes file = ReadFile(Clip());
    // A datagram carries seven packets, 7 * 188 = 1316 bytes. The last one is expected to be
    // filled up with null packets, PID 0x1FFF, so the reference is padded alike; as the file
    // consists of whole packets, at most six are added.
    for (Bytes const null = Join({FromHex("471fff10"), Bytes(184, 0xFF)}); file.size() % 1316 != 0;)
        Append(file, null);

    for (auto const& [option, bitrate] : {std::pair("", 1e6), std::pair(" --bitrate 3000000", 3e6)}) {
        uint16_t const port = FreeUdpPort();
        LossyRelay recorder({LossyRelay::Route{port}});
        CommandOutput(ON_IDEAL_CLOCK + SEND + Quote(Clip()) + ' ' + Url("rtp", port) + option);
        recorder.Finish();

        auto const datagrams = recorder.Received(0);
        ASSERT_EQ(datagrams.size(), file.size() / 1316);
        for (size_t i = 0; i < datagrams.size(); ++i) {
            // Bytes 2 and 3 of the RTP header hold the sequence number, which must start at 0 and
            // leave no gap.
            ASSERT_EQ(LoadBe16(&datagrams[i][2]), i);
            // The payload begins after the 12 bytes of the fixed RTP header and must be the file's
            // bytes unchanged.
            ASSERT_TRUE(std::ranges::equal(ByteView(datagrams[i]).subspan(12), ByteView(file).subspan(i * 1316, 1316)));
            // RTP time stamps for a transport stream run at 90 kHz. One datagram lasts 1316 * 8 *
            // 90000 / 1000000 = 947.52 ticks at 1 Mbit/s and 315.84 at 3 Mbit/s. The difference is
            // taken from the first datagram, so rounding does not add up and a tolerance of 2 is
            // enough.
            ASSERT_NEAR(LoadBe32(&datagrams[i][4]) - LoadBe32(&datagrams[0][4]), i * 1316 * 8 * 90'000 / bitrate, 2);
        }
    }
}

TEST(VyrSend, EndsOnCtrlCHoweverLowTheBitrate)
{
    uint16_t const port = FreeUdpPort();
    LossyRelay recorder({LossyRelay::Route{port}});
    ChildProcess sender(SEND + Quote(Clip()) + ' ' + Url("udp", port) + " --bitrate 10000"); // a datagram a second
    // Once the first datagram is there, the sender is waiting for the time of the next. It runs on
    // the real clock, so the stop has to interrupt a real wait.
    ASSERT_TRUE(WaitFor([&] { return !recorder.Received(0).empty(); }));
    EXPECT_EQ(sender.Stop().status, 0);
}

TEST(Examples, ExplainThemselvesAndRefuseBadInput)
{
    EXPECT_THAT(CommandOutput(RECEIVE + "--help"), StartsWith("usage: vyr-receive SOURCE [--seconds N] [--fec]"));
    EXPECT_THAT(CommandOutput(SEND + "--help"), StartsWith("usage: vyr-send FILE DESTINATION [--bitrate N]"));

    TempDir const directory;
    std::string const noise = directory.Write("noise", RandomBytes(5000));
    // Nine well-formed null packets: the file is accepted as a transport stream, but it has
    // neither a program to report nor a PCR from which a bitrate could be worked out.
    std::string const noPcr = directory.Write("null", Join(std::vector(9, Join({FromHex("471fff10"), Bytes(184)}))));
    // Each command is paired with a part of its complaint. Numbers are tried just beyond their
    // limits: 256 for a PLP that ends at 255, and 65536 for a port that ends at 65535.
    std::pair<std::string, std::string> const cases[] = {
        {RECEIVE, "SOURCE is missing"},
        {RECEIVE + "a b", "unexpected argument b"},
        {RECEIVE + "a --loud", "unknown option --loud"},
        {RECEIVE + "a --seconds", "--seconds needs N"},
        {RECEIVE + "a --seconds 1s", "--seconds must be a number"},
        {RECEIVE + "a --t2mi 64", "--t2mi needs PID:PLP"},
        {RECEIVE + "a --t2mi 64:256", "the PLP must be a number from 0 to 255"},
        {RECEIVE + noise, "cannot read a transport stream"},
        {RECEIVE + noPcr, "no program found"},
        {RECEIVE + "udp://nowhere:5000", "IPv4 address"},
        {RECEIVE + "rtp://127.0.0.1:65536", "the port must be"},
        {RECEIVE + "udp://192.0.2.1:5000", "cannot listen on"},
        {RECEIVE + Url("udp", FreeUdpPort()) + " --seconds 1", "no program found"},
        {SEND + noPcr + " somewhere", "is neither"},
        {SEND + noPcr + " udp://127.255.255.255:9 --bitrate 1000000", "cannot send to"},
        {SEND + noPcr + " udp://127.0.0.1:9", "give one with --bitrate"},
        {SEND + directory.Path("missing") + " udp://127.0.0.1:9", "cannot read a transport stream"},
    };
    for (auto const& [command, complaint] : cases) {
        auto const result = RunCommand(command);
        EXPECT_EQ(result.status, 1) << command;
        // Complaints belong on stderr alone, so a caller that reads the report gets nothing from a
        // failed run.
        EXPECT_EQ(result.out, "") << command;
        EXPECT_THAT(result.err, HasSubstr(complaint)) << command;
    }
}

} // namespace
} // namespace Vyr::Test
