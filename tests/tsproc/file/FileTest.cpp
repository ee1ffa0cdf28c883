/*
 * Tests reading and writing of transport stream files, and the recording, extracting and delayed
 * replay built on them. Numbered packets make every check simple: a test writes a known range,
 * reads it back and compares the numbers, so a lost, repeated or misplaced packet shows up at
 * once. The file tests damage, cut or extend the bytes and compare single reads with reads in
 * runs. The time-shift tests share a fixture whose fake clock stamps the recorded packets and also
 * paces replay, so replay moves on only when a test advances that clock.
 */
#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Range.h"
#include "tsproc/PacketFixtures.h"

#include <vyr/foundation/time/WallClock.h>
#include <vyr/tsproc/file/TsDelayBufferReader.h>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>

#include <sys/resource.h>

namespace Vyr::Test {
namespace {

using Numbers = std::vector<uint32_t>;
constexpr auto READ = TsFile::Mode_e::Read;

// Both ends are included. Each packet stands at the start of its record, so the sync byte of
// record n lies at n * recordSize.
Bytes Records(uint32_t first, uint32_t last, size_t recordSize)
{
    Bytes bytes;
    for (uint32_t const number : Range(first, last)) {
        Append(bytes, BytesOf(NumberedPacket(number)));
        // Zeros fill the rest of the record: 4 bytes for 192, 16 for 204, none for 188.
        bytes.resize(bytes.size() + recordSize - TsPacket::SIZE);
    }
    return bytes;
}

Numbers ReadSome(TsFile& file, size_t count)
{
    Numbers numbers;
    // The count is tested before the read. The other way round, one packet more would be taken
    // from the file and lost, and the file's offset would be wrong for the next step.
    for (TsPacket packet; numbers.size() < count && file.Read(packet);)
        numbers.push_back(NumberOf(packet));
    return numbers;
}

Numbers ReadAll(TsFile& file)
{
    return ReadSome(file, SIZE_MAX);
}

TEST(StreamFile, FindsItsRecordsDespiteChanceSyncBytesAndDamage)
{
    TempDir directory;
    for (size_t const size : {188, 192, 204}) {
        // The 5 leading bytes and the 3001 zeros are no multiple of any of the three sizes, so the
        // second block of records is out of step with the first and has to be found anew.
        Bytes bytes = Join({FromHex("47 00 00 00 00"), Records(0, 9, size), Bytes(3001), Records(10, 19, size)});
        // Offset 188 lies 183 bytes into record 0. With the 0x47 at offset 0 it makes two sync
        // bytes exactly 188 apart, neither of which begins a packet.
        bytes[188] = 0x47;
        TsFile file(directory.Write("a.ts", bytes), READ, 1000);
        ASSERT_TRUE(file.IsValid()) << size;
        // The size is the file's length in records, junk included: at 188 bytes, 5 + 3760 + 3001 =
        // 6766 bytes give 35, though only 20 packets can be read.
        EXPECT_EQ(file.GetSize(), bytes.size() / size);
        EXPECT_EQ(ReadAll(file), Range(0, 19)) << size;
        // Positions count from the first real record, not from byte 0, so 7 leads to packet 7 in
        // spite of the leading junk.
        EXPECT_EQ(file.SeekBegin(7), 7u);
        EXPECT_EQ(ReadAll(file), Range(7, 19)) << size;
    }
}

TEST(StreamFile, ALostSyncByteCostsOnlyItsOwnRecordAtTheStartAsAnywhere)
{
    TempDir directory;
    // Covers the first record alone, one in the middle, the first six in a row, neighbours, and
    // losses with good records between them.
    std::vector<Numbers> const losses = {{0}, {4}, {0, 1, 2, 3, 4, 5}, {3, 4}, {2, 5}, {10, 12, 30}};
    for (size_t const size : {188, 192, 204}) {
        for (Numbers const& lost : losses) {
            Bytes bytes = Records(0, 39, size);
            Numbers kept;
            for (uint32_t const record : Range(0, 39))
                if (std::ranges::find(lost, record) == lost.end())
                    kept.push_back(record);
                else
                    bytes[record * size] = 0x00;
            LogCapture const quiet;
            TsFile file(directory.Write("a.ts", bytes), READ, 1000);
            EXPECT_EQ(ReadAll(file), kept) << size << " lost " << testing::PrintToString(lost);
        }
    }
}

/// Each packet's bytes, and what was logged on the way.
struct Reading_t {
    std::vector<Bytes> packets;
    std::vector<std::string> log;
    uint64_t offset;

    // Memberwise, so two readings are equal only if the packets, the log lines and the final
    // offset all agree.
    bool operator==(Reading_t const&) const = default;
};

// Opens the file afresh for each way of reading. The log is captured from before the opening, so
// what is logged while the file is examined is compared too.
template <typename ReadAll>
Reading_t ReadWith(std::string const& path, ReadAll readAll)
{
    LogCapture const log;
    TsFile file(path, READ, 1000);
    Reading_t reading{.packets = {}, .log = {}, .offset = 0};
    readAll(file, [&](TsPacket const& packet) {
        // The bytes are copied out, so no packet is held on to and a later run may reuse its
        // buffer.
        ByteView const bytes = BytesOf(packet);
        reading.packets.emplace_back(bytes.begin(), bytes.end());
    });
    reading.log = log.Lines();
    reading.offset = file.GetOffset();
    return reading;
}

TEST(StreamFile, ReadsInRunsThePacketsThatItReadsOneByOne)
{
    TempDir directory;
    for (size_t const size : {188, 192, 204}) {
        Bytes const clean = Records(0, 299, size);
        Bytes lost = clean;
        // The losses sit at the edges of the runs read below: 6 and 7 for runs of 7, 255 and 256
        // for runs of 256, and the first and last record.
        for (size_t const record : {0, 6, 7, 100, 255, 256, 299})
            lost[record * size] = 0x00;
        Bytes cutInRecord = clean; // in the timestamp or parity, or past the last packet
        // At 192 bytes this leaves 2 of the last record's 4 trailing bytes, and at 204 it leaves 2
        // of 16; at 188 it adds 2 zeros after the last packet.
        cutInRecord.resize(clean.size() - size + TsPacket::SIZE + 2);
        Bytes cutInPacket = clean;
        // Cuts into the last packet at each size: 88, 92 or 104 of its 188 bytes remain.
        cutInPacket.resize(clean.size() - 100);
        Bytes const junk = Join({FromHex("47 00 00"), Records(0, 9, size), Bytes(3001), Records(10, 299, size)});

        for (Bytes const& bytes : {clean, lost, cutInRecord, cutInPacket, junk}) {
            std::string const path = directory.Write("a.ts", bytes);
            Reading_t const expected = ReadWith(path, [](TsFile& file, auto take) {
                for (TsPacket packet; file.Read(packet);)
                    take(packet);
            });
            // Two empty readings would also be equal. The most damaged input loses 7 of 300
            // packets, which leaves 293.
            EXPECT_GE(expected.packets.size(), 290u);
            for (size_t const runSize : {1, 7, 256}) {
                Reading_t const inRuns = ReadWith(path, [&](TsFile& file, auto take) {
                    // Only an empty run ends the reading; a run shorter than asked for does not.
                    for (auto run = file.ReadRun(runSize); !run.empty(); run = file.ReadRun(runSize)) {
                        EXPECT_LE(run.size(), runSize);
                        std::ranges::for_each(run, take);
                    }
                });
                EXPECT_TRUE(inRuns == expected)
                    << size << " bytes a record, " << bytes.size() << " in all, runs of " << runSize;
            }
        }
    }
}

TEST(StreamFile, ReadsInRunsFromWhereverItIsMovedToAndBetweenSingleReads)
{
    struct Step_t {
        // Without a value, the step goes on from where the last one ended.
        std::optional<int64_t> seekTo;
        size_t count;
        bool isRun;
    };
    // Single reads leave bytes in the file's buffer, and seeks land inside it, before it and past it.
    std::vector<Step_t> const steps = {{{}, 3, false},  {{}, 7, true},   {2, 5, true},   {250, 256, true},
                                       {1, 1, false},   {{}, 256, true}, {{}, 2, false}, {{}, 400, true},
                                       {298, 10, true}, {0, 1, true},    {5, 256, true}};
    TempDir directory;
    for (size_t const size : {188, 192, 204}) {
        Bytes bytes = Records(0, 299, size);
        for (size_t const record : {0, 6, 7, 100, 255, 256, 299})
            bytes[record * size] = 0x00;
        std::string const path = directory.Write("a.ts", bytes);
        LogCapture const quiet;
        // Two readers go through the same file in step, so after each step the single reads give
        // both the packets and the offset that the run must match.
        TsFile oneByOne(path, READ, 1000), inRuns(path, READ, 1000);
        for (Step_t const& step : steps) {
            if (step.seekTo) {
                EXPECT_EQ(inRuns.SeekBegin(*step.seekTo), oneByOne.SeekBegin(*step.seekTo));
            }
            Numbers const expected = ReadSome(oneByOne, step.count);
            Numbers read;
            // One call has to bring as many packets as that many single reads, past damaged
            // records too, and fewer only where the file ends.
            if (step.isRun)
                std::ranges::transform(inRuns.ReadRun(step.count), std::back_inserter(read), &NumberOf);
            else
                read = ReadSome(inRuns, step.count);
            EXPECT_EQ(read, expected) << size << " bytes a record, from " << step.seekTo.value_or(-1);
            EXPECT_EQ(inRuns.GetOffset(), oneByOne.GetOffset()) << size;
        }
    }
}

TEST(StreamFile, APacketKeptFromARunKeepsItsBytesThroughLaterRuns)
{
    TempDir directory;
    TsFile file(directory.Write("a.ts", Records(0, 299, 188)), READ, 1000);
    ASSERT_TRUE(file.IsValid());

    // Nothing kept: the next run is read into the same buffer.
    uint8_t const* const first = file.ReadRun(10)[0].GetTsPacketPointer();
    EXPECT_EQ(file.ReadRun(10)[0].GetTsPacketPointer(), first);

    // The runs before this one took packets 0 to 19, so index 3 is packet 23. Keeping it must stop
    // the next run from overwriting its bytes.
    TsPacket const kept = file.ReadRun(10)[3];
    // From the run of packets 30 to 39, this keeps only a slice of packet 35 behind its 4 header
    // bytes. The packet itself is gone, so the slice alone has to hold the memory.
    ByteSlice const keptPayload = file.ReadRun(10)[5].GetData().Sub(4);
    Bytes const payloadThen(keptPayload.begin(), keptPayload.end());
    // Packets 40 to 139 pass through, enough to overwrite a buffer wrongly taken for free.
    for (int run = 0; run < 10; ++run)
        EXPECT_EQ(file.ReadRun(10).size(), 10u);
    EXPECT_EQ(NumberOf(kept), 23u);
    EXPECT_TRUE(std::ranges::equal(BytesOf(kept), BytesOf(NumberedPacket(23))));
    EXPECT_EQ(Bytes(keptPayload.begin(), keptPayload.end()), payloadThen);
    TsPacket const sent = NumberedPacket(35);
    EXPECT_EQ(payloadThen, Bytes(BytesOf(sent).begin() + 4, BytesOf(sent).end()));
}

TEST(StreamFile, ReadsInRunsAFileThatGrowsOrIsCutMeanwhile)
{
    TempDir directory;
    // Stops at the first empty run, which is no final state: the same file is read again below
    // after it has grown.
    auto const readRuns = [](TsFile& file) {
        Numbers numbers;
        for (auto run = file.ReadRun(256); !run.empty(); run = file.ReadRun(256))
            std::ranges::transform(run, std::back_inserter(numbers), &NumberOf);
        return numbers;
    };
    for (size_t const size : {188, 192, 204}) {
        Bytes const records = Records(0, 599, size);
        // 100 whole records and the first 100 bytes of record 100, which must neither be returned
        // nor skipped.
        std::string const path = directory.Write("a.ts", ByteView(records).first(100 * size + 100));
        TsFile file(path, READ, 1000);
        ASSERT_TRUE(file.IsValid());
        EXPECT_EQ(readRuns(file), Range(0, 99)) << size;

        // The record that the writer had begun comes whole once it is finished.
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<char const*>(&records[100 * size + 100]), std::streamsize(500 * size - 100));
        EXPECT_EQ(readRuns(file), Range(100, 599)) << size;

        EXPECT_EQ(file.SeekBegin(200), 200u);
        EXPECT_EQ(file.ReadRun(7).size(), 7u);
        // Leaves 300 whole records and 50 bytes of the next. The reader stands at 207 after its
        // run of 7, so 207 to 299 are still to come.
        std::filesystem::resize_file(path, 300 * size + 50);
        EXPECT_EQ(readRuns(file), Range(207, 299)) << size;
    }
}

TEST(StreamFile, RefusesWhatIsNoStream)
{
    TempDir directory;
    TsFile file;
    // Four good packets are too few to pass for a stream, as are random bytes and an empty file.
    // One object is used throughout, so each refusal must also leave it with nothing to read.
    for (Bytes const& bytes : {Records(0, 3, 188), RandomBytes(5000), Bytes()}) {
        EXPECT_FALSE(file.ConfigureFile(directory.Write("a.ts", bytes), READ, 1000));
        EXPECT_THAT(ReadAll(file), testing::IsEmpty());
    }
    EXPECT_FALSE(file.ConfigureFile(directory.Path("missing"), READ, 1000));
}

TEST(StreamFile, SeeksByTheTimestampsThatItWrote)
{
    TempDir directory;
    // The file already holds 100,000 bytes. The size of 100 records checked below shows that
    // writing replaces them rather than overwriting only the beginning.
    TsFile file(directory.Write("a.ts", Bytes(100'000)), TsFile::Mode_e::Write, 1000);
    for (uint32_t const number : Range(0, 99))
        file.WriteTs(TsPacket(ToSlice(Records(number, number, 192))), number * 10);
    // The same object changes from writing to reading, so all it wrote must be in the file by
    // then.
    ASSERT_TRUE(file.ConfigureFile(directory.Path("a.ts"), READ, 1000));
    EXPECT_EQ(file.GetSize(), 100u);

    // Packet n has the timestamp 10 * n, so the first one not before 951 is packet 96 at 960. The
    // seek writes the time it found back into its argument.
    uint32_t timestamp = 951;
    EXPECT_TRUE(file.SeekToTs(timestamp));
    EXPECT_EQ(timestamp, 960u);
    EXPECT_EQ(ReadAll(file), Range(96, 99));
    // The last timestamp is 990, so nothing lies at or after 991 and the seek fails.
    EXPECT_FALSE(file.SeekToTs(timestamp = 991));
}

TEST(StreamFile, MeasuresTheRateThatFfmpegMultiplexedAt)
{
    TsFile file(Ffmpeg("-f lavfi -i sine=d=1 -c:a mp2 -muxrate 1000000", "ts"), READ, 4096);
    file.SeekBegin(3);
    EXPECT_NEAR(double(file.GetBitrate()), 1e6, 1);
    // Measuring the rate must leave the reading position where the seek put it.
    EXPECT_EQ(file.GetOffset(), 3u);
}

/// Records ten packets a second; packet n has the time START + n / 10.
class TimeShift : public testing::Test {
protected:
    static constexpr int64_t START = 1'700'000'000;

    TimeShift() { clock.SetWallClock(START * 1'000'000); }

    void Record(uint32_t seconds)
    {
        for (uint32_t i = 0; i < seconds * 10; ++i) {
            // The packet is stamped before the clock moves on, so after Record(200) the last
            // packet has the time 199.9 s and the clock stands at 200 s.
            recorder.PutTsPacket(NumberedPacket(next++), GetCurrentTime());
            clock.Advance(100);
        }
    }

    // Members are built in this order and destroyed in reverse, so the recorder lives entirely
    // within the lifetime of the clock, the log and its directory.
    FakeClock clock;
    LogCapture log;
    TempDir directory;
    TempDir elsewhere;
    TsDelayBuffer recorder{directory.Path()};
    // Runs on across calls of Record, so a packet's number is also the count of those put before
    // it.
    uint32_t next = 0;
};

TEST_F(TimeShift, AnExtractIsAByteRangeOfTheInput)
{
    recorder.SetDuration(3600);
    Record(200);
    ASSERT_EQ(recorder.GetFileList().size(), 4u);
    EXPECT_EQ(recorder.GetStatus().earliest, uint64_t(START));
    EXPECT_EQ(recorder.GetStatus().latest, uint64_t(START + 200));

    // A file is named one packet after its offset 0, so past the first one a time stands for the packet before.
    struct Case_t {
        int64_t start, end;
        uint32_t first, last;
    };
    std::string const path = elsewhere.Path("extract.ts");
    // Times are seconds after START, and both packet numbers are included. 10 s is packet 100 in
    // the first file; 70 s would be packet 700, but lies in a later file and so gives 699.
    for (auto const [start, end, first, last] :
         {Case_t{0, 10, 0, 100}, {70, 80, 699, 799}, {30, 190, 300, 1899}, {185, 200, 1849, 1999}, {0, 200, 0, 1999}}) {
        ASSERT_TRUE(recorder.ExtractFile(path, START + start, START + end)) << start;
        // An extract holds bare packets of 188 bytes, unlike the recorder's own files with 192
        // bytes a record.
        EXPECT_TRUE(ReadFile(path) == Records(first, last, 188)) << start << ' ' << end;
        EXPECT_EQ(recorder.GetExtractProgress(), uint64_t(START + end));
    }

    // Refused in turn: a start before the recording, an end after it, a target in a directory that
    // does not exist, and a range with a file missing from its middle.
    EXPECT_FALSE(recorder.ExtractFile(path, START - 1, START + 5));
    EXPECT_FALSE(recorder.ExtractFile(path, START, START + 201));
    EXPECT_FALSE(recorder.ExtractFile(elsewhere.Path("no/such"), START, START + 5));
    std::filesystem::remove(recorder.GetFilePath(recorder.GetFileList()[1]));
    EXPECT_FALSE(recorder.ExtractFile(path, START, START + 150));
}

TEST_F(TimeShift, AnExtractFailsInAnOutageAndWhereDamageHidesItsStart)
{
    recorder.SetDuration(36'000);
    Record(20);
    // The clock takes milliseconds, so this is an outage of 5000 s: packets 0 to 199 lie before 20
    // s, and packet 200 comes at 5020 s.
    clock.Advance(5'000'000);
    Record(20);
    std::string const path = elsewhere.Path("extract.ts");
    EXPECT_FALSE(recorder.ExtractFile(path, START + 100, START + 200));
    // The start lies in the outage and moves on to packet 200; the end at 5021 s is packet 210.
    // The extract before this one lies wholly in the outage and has nothing to give.
    ASSERT_TRUE(recorder.ExtractFile(path, START + 100, START + 5021));
    EXPECT_TRUE(ReadFile(path) == Records(200, 210, 188));

    // What a power failure leaves: the file has its size, but its last blocks were never written.
    std::string const first = recorder.GetFilePath(recorder.GetFileList()[0]);
    WriteFile(first, Join({ReadFile(first), Bytes(300 * 192)}));
    EXPECT_FALSE(recorder.ExtractFile(path, START + 5, START + 5021));
}

TEST_F(TimeShift, AnExtractThatTheDiskCannotHoldFails)
{
    Record(20);
    ASSERT_TRUE(recorder.ExtractFile(elsewhere.Path("fits.ts"), START, START + 10));

    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    // Ten seconds take 101 packets, about 19,000 bytes, so the limit is met midway. The hard limit
    // stays as it was, since an unprivileged process could not raise it again.
    rlimit const small{10'000, usual.rlim_max};
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the extraction can report.
    auto const handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is only stored here and checked after the limit is lifted, so that the test's own
    // output is not written under it. The limit goes back before the handler, or a large write in
    // between could end the process.
    bool const extracted = recorder.ExtractFile(elsewhere.Path("cut.ts"), START, START + 10);
    setrlimit(RLIMIT_FSIZE, &usual);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(extracted);
}

TEST_F(TimeShift, AStepBackOrALongGapStartsANewFile)
{
    recorder.SetDuration(3600);
    // Makes the files {100, 110}, {109}, {5000, 5061, 5061} and {10000}. A gap of 61 s or an equal
    // time stays in the same file, and only the step from 110 to 109 is logged as reversed.
    for (uint64_t const seconds : {100, 110, 109, 5000, 5061, 5061, 10'000})
        recorder.PutTsPacket(NumberedPacket(next++), seconds * 1'000'000);
    EXPECT_EQ(log.Count("Timestamp reversed"), 1u);

    auto const names = recorder.GetFileList();
    ASSERT_EQ(names.size(), 4u);
    Numbers counts;
    for (size_t i = 0; i < 3; ++i)
        counts.push_back(uint32_t(ReadFile(recorder.GetFilePath(names[i])).size() / 192));
    EXPECT_EQ(counts, (Numbers{2, 1, 3}));
}

TEST_F(TimeShift, CleansUpOnlyOldRecordings)
{
    auto const nameAt = [](int64_t seconds) { return TimeToString(uint64_t(START + seconds) * 1'000'000); };
    std::string const tooLong(18, '1');
    // The files have all just been written and hold one byte each, so only their names tell their
    // age. The last two names are not those of recordings and must survive.
    for (std::string const& name : {nameAt(-400), nameAt(-181), nameAt(-180), nameAt(0), std::string("0.txt"), tooLong})
        elsewhere.Write(name, Bytes(1));
    TsDelayBuffer restarted(elsewhere.Path());
    restarted.SetDuration(120);

    // The condition itself moves the clock by 61 s each time it is tried, which gives the cleanup
    // a reason to run.
    ASSERT_TRUE(WaitFor([&] {
        clock.Advance(61'000);
        return restarted.GetFileList().size() <= 2;
    }));
    std::vector<std::string> left;
    // Looks into the directory itself, because the recorder's list leaves out foreign files: it
    // has at most 2 entries where 4 files remain.
    for (auto const& entry : std::filesystem::directory_iterator(elsewhere.Path()))
        left.push_back(entry.path().filename());
    EXPECT_THAT(left, testing::UnorderedElementsAre(nameAt(-180), nameAt(0), "0.txt", tooLong));
}

TEST_F(TimeShift, PlaysAcrossFilesWithoutAGapAndLeavesKeptPacketsAlone)
{
    recorder.SetDuration(3600);
    Record(250);
    Collector<std::pair<TsPacket, uint64_t>> played;
    TsDelayBufferReader reader(recorder);
    reader.Subscribe([&](TsPacket const& packet, uint64_t due) {
        EXPECT_LE(due, Qen::Time::GetTicks1M() + 1'000'000);
        // Stores the packet rather than its number, so the numbers read at the end also show that
        // later reading has not overwritten it.
        played.Put({packet, due});
    });
    EXPECT_EQ(reader.GetStatus(), 0u);

    uint64_t const opened = Qen::Time::GetTicks1M();
    reader.SetDelay(200);
    ASSERT_TRUE(played.WaitForCount(1));
    EXPECT_EQ(reader.GetStatus(), uint64_t(START + 50));
    // The 100 s hold the 1000 packets after the first, which take the replay across the ends of
    // files.
    clock.Advance(100'000);
    ASSERT_TRUE(played.WaitForCount(1001));
    for (uint32_t i = 0; i <= 1000; ++i) {
        // The delay leads to 50 s, packet 500. Replay begins one second later, at packet 510,
        // which is due one second after opening, so the delay is kept.
        ASSERT_EQ(NumberOf(played[i].first), 510 + i);
        ASSERT_EQ(played[i].second, opened + 1'000'000 + i * 100'000);
    }
}

TEST_F(TimeShift, HoldsTheDelayToTheMillisecondOnAYoungRecording)
{
    // Packets every 10 ms, so that the record found by a seek lies up to 10 ms after the time sought.
    constexpr uint64_t STEP = 10'000;
    // Due times count on the tick clock and recording times on the wall clock. The fake clock
    // moves both together, so one difference taken here serves the whole test.
    uint64_t const wallClockOffset = GetCurrentTime() - Qen::Time::GetTicks1M();
    for (uint32_t const delay : {10u, 62u, 65u}) {
        for (uint64_t const openedAfter : {0u, 500'000u, 1'000'000u}) {
            TempDir const place;
            TsDelayBuffer young(place.Path());
            young.SetDuration(3600);
            std::vector<uint64_t> recordedAt;
            Collector<std::pair<uint32_t, uint64_t>> played;
            // Declared last, so it is destroyed first: its callback writes to the collector, and
            // it reads from the recorder.
            std::optional<TsDelayBufferReader> reader;
            // Until the first file is closed the player only retries; then it is given time to find it.
            constexpr uint64_t PLAYABLE = 59'000'000;
            for (uint64_t elapsed = 0; elapsed <= (delay + 65) * 1'000'000ull; elapsed += STEP) {
                // Equality suffices because each opening time is a multiple of STEP.
                if (elapsed == openedAfter) {
                    reader.emplace(young);
                    reader->Subscribe(
                        [&](TsPacket const& packet, uint64_t due) { played.Put({NumberOf(packet), due}); });
                    reader->SetDelay(delay);
                }
                // The index in this list is the packet's number, by which its recording time is
                // looked up later.
                recordedAt.push_back(GetCurrentTime());
                young.PutTsPacket(NumberedPacket(uint32_t(recordedAt.size() - 1)), recordedAt.back());
                clock.AdvanceMicroseconds(STEP);
                if (elapsed >= PLAYABLE && elapsed % 100'000 == 0 && played.Count() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(played.WaitForCount(500)) << delay << " s, opened after " << openedAfter << " us";
            int64_t worst = 0;
            // A packet recorded at T with a delay of 62 s should be due at T + 62,000,000 us; the
            // largest deviation either way is kept.
            for (auto const& [number, due] : played.Items())
                worst = std::max(worst, std::abs(int64_t(due + wallClockOffset - recordedAt.at(number)) -
                                                 int64_t(delay) * 1'000'000));
            EXPECT_LE(worst, 1000) << delay << " s, opened after " << openedAfter << " us";
        }
    }
}

TEST_F(TimeShift, PlaysShortFilesBeforeAnOutageOnlyOnce)
{
    // Each file begins with a step back, and has two packets.
    recorder.SetDuration(3600);
    // Both values are in milliseconds: the time between a file's two packets, and how far the
    // clock moves before the next file. Together the clock moves by 111.5 s.
    for (auto const& [length, untilNext] : {std::pair{300u, 900u}, {50u, 10'000u}, {55'000u, 100'600u}, {1u, 0u}}) {
        recorder.PutTsPacket(NumberedPacket(next++), 0);
        recorder.PutTsPacket(NumberedPacket(next++), uint64_t{length} * 1000);
        clock.Advance(untilNext);
    }
    Collector<uint32_t> played;
    TsDelayBufferReader reader(recorder);
    reader.Subscribe([&](TsPacket const& packet, uint64_t) { played.Put(NumberOf(packet)); });
    reader.SetDelay(113); // half a second before the first file
    ASSERT_TRUE(WaitFor([&] { return log.Contains("need to seek"); }));
    ASSERT_TRUE(WaitFor([&] {
        clock.Advance(20);
        return played.Count() >= 5;
    }));
    // File k holds packets 2k and 2k + 1. Packet 3 in fourth place means that nothing was repeated
    // up to there, and a number below 4 after it would be a file played again.
    EXPECT_EQ(played[3], 3u);
    EXPECT_GE(played[4], 4u);
}

TEST_F(TimeShift, DeletesARecordingWithoutAStreamButNotOneThatFailsToOpen)
{
    recorder.SetDuration(3600);
    Record(130);
    std::string const first = recorder.GetFilePath(recorder.GetFileList()[0]);
    std::string const second = recorder.GetFilePath(recorder.GetFileList()[1]);
    std::filesystem::remove(first);
    // A link to nothing is still listed in the directory but cannot be opened, while the second
    // file opens and holds only zeros.
    std::filesystem::create_symlink("missing", first);
    WriteFile(second, Bytes(2000));

    // With the clock at 130 s, a delay of 120 s leads to 10 s in the first file, and one of 60 s
    // to 70 s in the second.
    for (auto const& [delay, line] : {std::pair{120u, "Failed to open file"}, {60u, "Invalid file. Deleting"}}) {
        TsDelayBufferReader reader(recorder);
        reader.SetDelay(delay);
        ASSERT_TRUE(WaitFor([&] { return log.Contains(line); }));
    }
    // Asks for the link itself, since exists() would follow it to its missing target and return
    // false even if the link is still there.
    EXPECT_TRUE(std::filesystem::is_symlink(first));
    EXPECT_FALSE(std::filesystem::exists(second));
}

} // namespace
} // namespace Vyr::Test
