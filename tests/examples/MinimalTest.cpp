/*
 * Runs vyr-minimal on a multicast loop that ffmpeg sends inside a network namespace, and compares
 * the picture sizes it prints with the packet sizes that ffprobe reads from the same clip. A FIFO
 * takes the place of the keyboard, and a newline written to it ends the host. A second test keeps
 * the listing in the README identical to the example's source.
 */
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Network.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Witness.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace Vyr::Test {
namespace {

TEST(VyrMinimal, PrintsThePicturesOfAMulticastStreamAsFfprobeSeesThem)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    auto const clip = Ffmpeg("-f lavfi -i testsrc2=s=160x120:d=0.4 -c:v libx264 -bf 0", "ts");
    auto const sizes = FfprobeNumbers(clip, "packet=size");

    TempDir const directory;
    auto const keyboard = directory.Path("keyboard");
    ASSERT_EQ(mkfifo(keyboard.c_str(), 0600), 0);
    // Opening the FIFO with <> neither blocks until there is a writer nor gives an end of file, so
    // the host's input stays open and silent until the newline.
    ChildProcess host("exec " + Quote(BuildPath("bin/vyr-minimal")) + " <>" + Quote(keyboard));
    ChildProcess const sender("ffmpeg -v error -re -stream_loop -1 -i " + Quote(clip) +
                              " -c copy -f rtp_mpegts rtp://239.1.1.1:5004");
    ASSERT_TRUE(WaitFor([&] { return Split(host.Out()).size() > sizes.size(); })) << host.Err() << sender.Err();

    WriteFile(keyboard, "\n"); // while the stream runs
    auto const result = host.Wait();
    EXPECT_EQ(result.status, 0) << result.err;

    // The host joins the loop at any picture.
    std::vector<int64_t> printed;
    for (auto const& line : Split(result.out))
        printed.push_back(std::stoll(line));
    printed.resize(sizes.size());
    // If the clip is a, b, c and the host joins at b, it prints b, c, a, and the rotation brings a
    // to the front. Lines from further rounds have been cut off before.
    std::ranges::rotate(printed, std::ranges::find(printed, sizes[0]));
    EXPECT_EQ(printed, sizes);
}

TEST(VyrMinimal, IsTheHostThatTheReadmeShows)
{
    EXPECT_THAT(ReadText(VYR_SOURCE_DIR "/README.md"),
                testing::HasSubstr("```cpp\n" + ReadText(VYR_SOURCE_DIR "/examples/vyr-minimal.cpp") + "```\n"));
}

} // namespace
} // namespace Vyr::Test
