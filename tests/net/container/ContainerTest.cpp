#include "../payload/Media.h"
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/Network.h"
#include "support/Process.h"
#include "support/Witness.h"

#include <qen/Datagram.h>
#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/net/container/EsIpContainer.h>
#include <vyr/net/container/FlvMuxer.h>

#include <gmock/gmock.h>

#include <future>

namespace Vyr::Test {
namespace {

/// Returns once the shared scheduler has run what was posted before.
void AwaitScheduler()
{
    auto const reached = std::make_shared<std::promise<void>>();
    SharedScheduler::Instance().ScheduleEvent([reached] { reached->set_value(); }, 0, false);
    reached->get_future().wait();
}

TEST(EsIpContainer, ReceivesH264FromFfmpeg)
{
    LogCapture log;
    Collector<Fragment> fragments;
    Collector<Fragment> strays;
    std::atomic<size_t> units = 0;
    EsIpContainer container;
    container.SubscribeFragment(48, 49, fragments);
    container.SubscribeFragment(48, 50, strays);
    container.SubscribeAu(
        [&](unsigned program, unsigned pid, AccessUnit const&) { units += program == 48 && pid == 49; });

    IpPayloadReceive::IpConfig_t const config{
        .m_Nic = "lo", .m_IpV4Group = Qen::CIpAddress("127.0.0.1"), .m_Port = FreeUdpPort(2)};
    ASSERT_TRUE(container.ConfigureIp(config));
    container.Start();
    container.Stop();
    container.Start();

    Qen::CDatagramTransmit sender(config.m_IpV4Group, config.m_Port);
    for (char const* hex : {"80", "90 60 0001 00000000 00000000 0003 FFFF", "80 21 0001 00000000 00000000 47"})
        sender.Write(FromHex(hex));
    CommandOutput("ffmpeg -v error -r 25 -i " + Media::AvcFile() + " -c copy -bsf:v 'setts=ts=N*3600' -f rtp -seq 1 " +
                  "rtp://127.0.0.1:" + std::to_string(config.m_Port));
    // A sender that starts again with an access unit delimiter ends the last picture.
    for (char const* hex : {"80 60 8000 00000000 00000000 09F0", "80 60 8001 00000000 00000000 09F0"})
        sender.Write(FromHex(hex));
    ASSERT_TRUE(fragments.WaitForCount(Media::PICTURE_COUNT));
    EXPECT_GT(container.GetBitrate(), 0u);
    container.Stop(); // which has nothing to add: a delimiter alone is no picture

    Bytes stream;
    for (Fragment const& fragment : fragments.Items())
        Append(stream, fragment.GetData());
    auto const expected = DecodedFrames(Media::AvcFile());
    TempDir const dir;
    EXPECT_EQ(DecodedFrames(dir.Write("out.h264", stream)), expected);
    EXPECT_EQ(static_cast<uint32_t>(fragments[2].GetPts().GetBase() - fragments[1].GetPts().GetBase()), 3600u);
    EXPECT_EQ(units, expected.size());
    EXPECT_EQ(strays.Count(), 0u);
    EXPECT_EQ(log.Count("Unknown RTP payload."), 1u);

    container.UnsubscribeFragment(48, 50, strays);
    container.UnsubscribeFragment(48, 50, strays);
    EXPECT_EQ(log.Count("EsIpContainer: Unsubscribe from missing delegate"), 1u);
}

TEST(EsIpContainer, AnnouncesItsProgramOnlyToThoseWhoStillListen)
{
    Collector<ProgramMap> staying;
    Collector<ProgramMap> leaving;
    auto container = std::make_unique<EsIpContainer>();
    auto const whileSchedulerIsBusy = [](auto const& action) {
        std::promise<void> release;
        SharedScheduler::Instance().ScheduleEvent([done = release.get_future().share()] { done.wait(); }, 0, false);
        action();
        release.set_value();
        AwaitScheduler();
    };

    container->SubscribeProgramMap(staying);
    AwaitScheduler();
    ASSERT_EQ(staying.Count(), 1u);
    Program const program = staying[0].at(48);
    ASSERT_EQ(program.m_Streams.size(), 1u);
    EXPECT_EQ(program.m_Streams[0].m_Pid, 49u);
    EXPECT_EQ(program.m_Streams[0].m_Type, Program::StreamType_e::AvcVideo);

    whileSchedulerIsBusy([&] {
        container->SubscribeProgramMap(leaving);
        container->UnsubscribeProgramMap(leaving);
    });
    whileSchedulerIsBusy([&] {
        container->SubscribeProgramMap(leaving);
        container.reset();
    });
    EXPECT_EQ(staying.Count(), 2u);
    EXPECT_EQ(leaving.Count(), 0u);
}

class Flv : public testing::Test {
protected:
    std::string Hex(int result) const { return result == 0 ? ToHex({out, size}) : "refused"; }

    Bytes buffer = Bytes(100'000);
    unsigned char* const out = buffer.data();
    uint32_t size = 0;
};

TEST_F(Flv, FfmpegDecodesBothStreams)
{
    Bytes file;
    auto const add = [&](int result, bool isTag = true) {
        ASSERT_EQ(result, 0);
        Append(file, {out, size});
        FlvMuxer::GeneratePreviousTagSize(isTag ? size : 0, out, &size);
        Append(file, {out, size});
    };
    add(FlvMuxer::GenerateFlvHeader(1, 1, out, &size), false);
    FlvMuxer::AudioSpecificConfig_t const config{2, 3, 2};
    add(FlvMuxer::GenerateAacSequenceHeader(0, config, out, &size));

    uint32_t time = 0;
    Media::ForEachAu(AvcDefragmenter(), Media::AvcFile(), [&](AccessUnit const& unit) {
        auto const& picture = dynamic_cast<AvcAu const&>(unit);
        AvcNal sps, pps;
        if (picture.GetNalByType(AvcNal::UnitType_e::Sps, sps) && picture.GetNalByType(AvcNal::UnitType_e::Pps, pps))
            add(FlvMuxer::GenerateAvcSequenceHeader(sps.GetNalPointer(), sps.GetData().size(), pps.GetNalPointer(),
                                                    pps.GetData().size(), time, out, &size));
        std::vector<AvcNal> nals(2); // without the parameter sets, so that the decoder needs the sequence header
        picture.GetNalByIndex(0, nals[0]);
        picture.GetFirstNalSlice(nals[1]);
        add(FlvMuxer::GenerateAvcMultiNALU(nals, picture.IsIdrAu(), time, out, &size));
        time += 40;
    });
    add(FlvMuxer::GenerateAvcEndOfSequence(time, out, &size));
    uint32_t samples = 0;
    for (Bytes const& frame : Media::AacFrames())
        add(FlvMuxer::GenerateAacRaw(frame.data(), frame.size(), config, (samples += 1024) / 48, out, &size));

    TempDir const dir;
    std::string const path = dir.Write("out.flv", file);
    EXPECT_EQ(DecodedFrames(path).size(), Media::PICTURE_COUNT);
    EXPECT_EQ(DecodedFrames(path), DecodedFrames(Media::AvcFile()));
    EXPECT_EQ(DecodedFrames(path, "0:a"), DecodedFrames(Media::AdtsFile(), "0:a"));
}

TEST_F(Flv, WritesTheFieldsThatDecodersOverlookAndRefusesWhatDoesNotFit)
{
    Bytes const nal(1 << 24, 0x41);
    EXPECT_EQ(Hex(FlvMuxer::GenerateFlvHeader(1, 0, out, &size)), "464c56010400000009");
    EXPECT_EQ(Hex(FlvMuxer::GenerateFlvHeader(0, 1, out, &size)), "464c56010100000009");
    EXPECT_EQ(Hex(FlvMuxer::GenerateAvcNALU(nal.data(), 1, false, 0x01020304, out, &size)),
              "0900000a0203040100000027010000000000000141");
    EXPECT_EQ(Hex(FlvMuxer::GenerateAacSequenceHeader(0, {2, 4, 1}, out, &size)), "0800000400000000000000ae001208");
    EXPECT_EQ(Hex(FlvMuxer::GenerateAacRaw(nal.data(), 0, {2, 10, 2}, 0, out, &size)), "0800000200000000000000a701");

    Bytes const before = buffer;
    EXPECT_EQ(FlvMuxer::GenerateAacSequenceHeader(0, {2, 6, 2}, out, &size), -1);
    EXPECT_EQ(FlvMuxer::GenerateAacRaw(nal.data(), 1, {2, 3, 6}, 0, out, &size), -1);
    EXPECT_EQ(FlvMuxer::GenerateAacRaw(nal.data(), (1 << 24) - 2, {2, 3, 2}, 0, out, &size), -1);
    EXPECT_EQ(FlvMuxer::GenerateAvcNALU(nal.data(), (1 << 24) - 9, true, 0, out, &size), -1);
    EXPECT_EQ(FlvMuxer::GenerateAvcSequenceHeader(nal.data(), 3, nal.data(), 1, 0, out, &size), -1);
    EXPECT_EQ(FlvMuxer::GenerateAvcMultiNALU({}, true, 0, out, &size), -1);
    EXPECT_EQ(FlvMuxer::GenerateAvcEndOfSequence(0, out, nullptr), -1);
    EXPECT_TRUE(buffer == before);
}

} // namespace
} // namespace Vyr::Test
