/*
 * Plays files of numbered packets through a TsInputFileReader and compares the numbers that reach
 * the sink with those expected. The fixture subscribes the sink and a counter of end-of-file
 * calls, and each test configures a file, then starts and stops the reader itself or through
 * PlayOnce.
 */
#include "support/Collector.h"
#include "support/Files.h"
#include "tests/tsio/Packets.h"

#include <vyr/tsio/input/TsInputFileReader.h>

#include <gmock/gmock.h>

#include <fstream>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

class FileInput : public testing::Test {
protected:
    FileInput()
    {
        reader.Subscribe(sink);
        reader.SubscribeEof([this] { ++passes; });
    }

    std::vector<uint32_t> PlayOnce()
    {
        // Read before Start, since a short file may reach its end before the wait begins.
        int const before = passes;
        reader.Start();
        EXPECT_TRUE(WaitFor([&] { return passes > before; }));
        reader.Stop();
        return sink.TakeNumbers();
    }

    // The order matters: path is written into directory, and reader comes last so that it is
    // destroyed before the sink, sizes and passes its callbacks use.
    TempDir directory;
    std::string const path = directory.Write("a.ts", NumberedStream(1000));
    PacketSink sink;
    Collector<uint64_t> sizes;
    std::atomic<int> passes = 0;
    TsInputFileReader reader;
};

TEST_F(FileInput, PlaysJustTheRange)
{
    struct Case {
        uint32_t start, end, first, last;
    };
    // Both ends are inclusive, an end of 0 means the last packet, and a start past the last
    // packet, 999, plays the whole file.
    for (auto const [start, end, first, last] :
         {Case{100, 199, 100, 199}, {0, 0, 0, 999}, {1000, 5000, 0, 999}, {999, 0, 999, 999}}) {
        ASSERT_TRUE(reader.ConfigureFile({path, start, end}));
        reader.SeekBegin(0);
        EXPECT_EQ(PlayOnce(), Range(first, last)) << start;
    }
    EXPECT_EQ(passes, 4);
}

TEST_F(FileInput, LoopsAndGoesOnWhereItWasStopped)
{
    ASSERT_TRUE(reader.ConfigureFile({path, 10, 19, true}));
    reader.SeekBegin(15);
    for (int i = 0; i < 200; ++i) {
        reader.Start();
        reader.Stop();
    }
    reader.Start();
    ASSERT_TRUE(WaitFor([&] { return passes > 2; }));
    reader.Stop();
    EXPECT_EQ(reader.GetOffset(), 0u);

    auto const numbers = sink.TakeNumbers();
    // Starting at 15 in the range 10 to 19, i = 4 gives 19 and i = 5 wraps to 10; a packet lost or
    // repeated across any stop would shift the rest.
    for (size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], 10 + (5 + i) % 10) << i;
    // This wait is meant to time out: nothing may arrive once Stop has returned.
    EXPECT_FALSE(WaitFor([&] { return sink.Count() > 0; }, std::chrono::milliseconds(20)));
}

TEST_F(FileInput, FollowsAGrowingFileUpToTheConfiguredEnd)
{
    reader.SubscribeFileSize(sizes);
    for (auto const& [end, last] : {std::pair(0u, 1499u), std::pair(1200u, 1200u)}) {
        std::string const growing = directory.Write(std::to_string(end), NumberedStream(1000));
        ASSERT_TRUE(reader.ConfigureFile({growing, 0, end}));
        // Appended after ConfigureFile, so packets 1000 to 1499 arrive only if the reader notices
        // the growth.
        std::ofstream(growing, std::ios::app) << ToText(NumberedStream(500, 1000));
        EXPECT_EQ(PlayOnce(), Range(0, last));
        EXPECT_THAT(sizes.Take(), ElementsAre(1500));
        EXPECT_EQ(reader.GetFileSize(), 1500u);
    }
}

TEST_F(FileInput, OpensAgainAfterAFailureAndDoesNotLoopOverNothing)
{
    TsInputFileReader::FileConfig_t config{.path = directory.Path("late.ts"), .loop = true};
    EXPECT_FALSE(reader.ConfigureFile(config));
    EXPECT_FALSE(reader.ConfigureFile(config));
    EXPECT_TRUE(PlayOnce().empty());
    // One pass despite loop, as there was nothing to play.
    EXPECT_EQ(passes, 1);

    WriteFile(config.path, NumberedStream(10));
    config.loop = false;
    EXPECT_TRUE(reader.ConfigureFile(config));
    EXPECT_EQ(PlayOnce(), Range(0, 9));
}

} // namespace
} // namespace Vyr::Test
