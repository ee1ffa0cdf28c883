// Other tests trust the test support to fail when it should, and to hand on what its witnesses say.

#include "support/Collector.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Network.h"
#include "support/Process.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <future>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

TEST(Support, DecodesHexAndBase64)
{
    EXPECT_EQ(ToText(FromBase64("Zm9vYg==")), "foob"); // RFC 4648
    // Spaces, colons and mixed case are accepted between and in the digits, but half a byte
    // throws.
    EXPECT_EQ(ToHex(FromHex("47 1F:ff")), "471fff");
    EXPECT_THROW(FromHex("471"), std::invalid_argument);
}

TEST(Support, CollectorFitsOutputsByValueAndByReference)
{
    using Slice = Qen::CSlice<unsigned char>;
    Collector<Slice> slices;
    Qen::CFunctor<void(Slice)> const byValue = slices;
    Qen::CFunctor<void(Slice const&)> const byReference = slices;
    // The bytes are temporaries, so a collected slice has to keep its data alive until it is read
    // back below.
    byValue(ToSlice(FromHex("01")));
    byReference(ToSlice(FromHex("0203")));
    ASSERT_TRUE(slices.WaitForCount(2));
    EXPECT_THAT(ToBytes(slices[1]), ElementsAre(2, 3));
}

TEST(Support, CommandsReportStatusAndOutputAndCanBeStopped)
{
    auto const result = RunCommand("echo " + Quote("it's") + "; echo bad >&2; exit 3");
    EXPECT_EQ(std::tie(result.status, result.out, result.err), std::tuple(3, "it's\n", "bad\n"));
    EXPECT_THROW(CommandOutput("false"), std::runtime_error);

    // With exec, sleep takes the place of the shell, so the signal reaches it directly. Waiting
    // for the output makes sure that the command runs before it is stopped.
    ChildProcess child("echo ready; exec sleep 100");
    ASSERT_TRUE(child.WaitForOutput("ready"));
    // Death by a signal is reported the way shells do it, here as 128 + 15 = 143.
    EXPECT_EQ(child.Stop(SIGTERM).status, 128 + SIGTERM);
}

TEST(Support, GeneratesOnceAndKeepsNoFailure)
{
    TempDir const directory;
    // Each run appends a line to the file, so a single line afterwards shows that two callers at
    // once shared one run.
    auto const generate = [&] { return Generate("echo run | tee -a " + directory.Path("runs") + " >\"$OUT\"", "txt"); };
    auto other = std::async(std::launch::async, generate);
    auto const path = generate();
    EXPECT_EQ(other.get(), path);
    EXPECT_EQ(ReadText(directory.Path("runs")), "run\n");

    // The command leaves half an output behind before it fails. The second attempt must fail as
    // well, not find that half and take it for a result.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(Generate("echo half >\"$OUT\"; false", "txt"), std::runtime_error);
}

TEST(Support, WitnessesReadStreamsAndFrames)
{
    auto const path = Ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -c:v mpeg2video", "ts");
    EXPECT_THAT(FfprobeNumbers(path, "stream=width"), ElementsAre(64));
    // 0.2 seconds at 25 pictures a second make five packets.
    EXPECT_EQ(Ffprobe(path, "packet=pts,size").size(), 5U);
    auto const stream = ReadFile(path);
    // A status of 1 means that the checksum is good; the first two packets of 188 bytes hold one
    // PAT.
    EXPECT_EQ(TsharkFieldsOfTs(ByteView(stream).first(2 * 188), {"mpeg_sect.crc.status"}, "mpeg_pat"),
              FieldRows{{"1"}});
    EXPECT_THAT(
        TsharkFieldsOfFrames({UdpFrame(FromHex("abcd"), 5000)}, {"ip.checksum.status", "udp.payload", "rtp.seq"}),
        ElementsAre(ElementsAre("1", "abcd", "")));
}

TEST(Support, NamespaceHasOnlyItsOwnInterfaces)
{
    // Has to come first, because the commands below add interfaces and rely on an otherwise empty
    // network.
    VYR_RUN_IN_NETWORK_NAMESPACE();
    EXPECT_THAT(CommandOutput("ip route get 239.1.1.1"), testing::HasSubstr("dev lo"));
    AddVethPair("near", "10.0.0.1/24", "far", "");
    // One line for each link that is up: the loopback and the two ends of the pair, of which the
    // far one has no address.
    EXPECT_EQ(Split(CommandOutput("ip -o link show up")).size(), 3U);

    auto const port = FreeUdpPort(4);
    ChildProcess const receiver("ffmpeg -i udp://127.0.0.1:" + std::to_string(port));
    // The receiver takes a while to start and bind its port, so the check is repeated.
    EXPECT_TRUE(WaitFor([&] { return IsUdpPortBound(port); }));
    EXPECT_FALSE(IsUdpPortBound(port + 1));
}

TEST(Support, FailureInsideNamespaceIsSeenOutside)
{
    // Without the right to make a namespace the failure below would have another cause, so the
    // test is skipped.
    if (RunCommand("unshare -rn true").status != 0)
        GTEST_SKIP() << "no network namespace can be made here";
    // The process inside leaves at once with status 7, without reporting any failure itself; the
    // one outside must turn that status into a fatal failure.
    EXPECT_FATAL_FAILURE(if (EnterNetworkNamespace()) std::_Exit(7), "with status 7");
}

} // namespace
} // namespace Vyr::Test
