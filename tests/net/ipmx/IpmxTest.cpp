/*
 * Checks how IpmxInput and IpmxOutput map four streams to UDP ports. Session gives both sides one
 * address and two base ports. The input gets real datagrams and reports from its own side, so that
 * test waits on a Collector; the output hands Ethernet frames to Port, which records them for
 * tshark to dissect. The last test uses the same sink to follow configuration states.
 */
#include "support/Collector.h"
#include "support/Network.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <qen/Datagram.h>
#include <vyr/net/ipmx/IpmxInput.h>
#include <vyr/net/ipmx/IpmxOutput.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

IpmxCommonConfig_t Session(char const* address, uint16_t firstPort)
{
    IpmxCommonConfig_t config;
    config.m_Video = {.m_Nic = "lo", .m_IpV4Group = Qen::CIpAddress(address), .m_Port = firstPort};
    config.m_Audio = config.m_Video;
    // RTP uses the base port and RTCP the next one, so audio starts two higher: 5004 gives video
    // 5004 and 5005, audio 5006 and 5007.
    config.m_Audio.m_Port += 2;
    return config;
}

TEST(Ipmx, TheInputTellsItsFourStreamsApart)
{
    struct Receiver : IpmxInput {
        // Reception has to end while calls still exists, and members are destroyed only after this
        // body.
        ~Receiver() override { Stop(); }
        void ReceiveVideoRtp(RtpPacket const& packet) override { Note("video", packet); }
        void ReceiveVideoRtcp(RtcpPacket const& packet) override { Note("video control", packet); }
        void ReceiveAudioRtp(RtpPacket const& packet) override { Note("audio", packet); }
        void ReceiveAudioRtcp(RtcpPacket const& packet) override { Note("audio control", packet); }
        void Note(std::string name, PacketView const& packet)
        {
            calls.Put(name + ' ' + std::to_string(packet.GetData().size()));
        }

        Collector<std::string> calls;
    } input;
    uint16_t const port = FreeUdpPort(4);
    ASSERT_TRUE(input.Configure(Session("127.0.0.1", port)));
    input.Start();

    for (uint16_t stream = 0; stream < 4; ++stream) {
        Qen::CDatagramTransmit sender(Qen::CIpAddress("127.0.0.1"), port + stream);
        // Must not reach a callback: the RTP extension claims 65535 words that are not there, and
        // the RTCP packet has only two bytes. The sound packet after it shows its stream by its
        // size.
        sender.Write(FromHex(stream % 2 == 0 ? "90 60 0001 00000000 00000000 0003 FFFF" : "80 C8"));
        sender.Write(Bytes(20 + stream, 0x80));
    }
    ASSERT_TRUE(input.calls.WaitForCount(4));
    EXPECT_THAT(input.calls.Items(),
                testing::UnorderedElementsAre("video 20", "video control 21", "audio 22", "audio control 23"));
}

struct Port : NetOutputIf {
    void SendFrame(EthFrame const& frame) override
    {
        frames.push_back(ToBytes(frame.GetData()));
        lastTime = frame.GetTimestamp();
    }
    void Configure(NetworkInterface::Config_t const&) override { SetConfigState(ConfigState_e::Configured); }

    std::vector<Bytes> frames;
    uint64_t lastTime = 0;
};

TEST(Ipmx, TheOutputAddressesEachStreamToItsPort)
{
    auto const replaced = std::make_shared<Port>();
    auto const video = std::make_shared<Port>();
    auto const audio = std::make_shared<Port>();
    RtpPacket const rtp = RtpPacket::Allocate(0);
    RtcpPacket const rtcp(HexSlice("80 C9 0001 00000001"));

    IpmxOutput output;
    output.Configure(Session("239.1.1.1", 5004));
    // No output is set yet, so this packet must not appear in the frames compared below.
    output.SendVideoPacket(rtp);
    output.SetVideoNetOutputIf(replaced);
    output.SetVideoNetOutputIf(video);
    // Null leaves the earlier output in place, as the next packets are still expected in video.
    output.SetVideoNetOutputIf(nullptr);
    output.SetAudioNetOutputIf(audio);
    output.SendVideoPacket(rtp);
    output.SendVideoRtcpPacket(rtcp);
    output.SendAudioRtcpPacket(rtcp);
    // Goes last because lastTime keeps only the latest frame's time; 27'000'000 divided by 27 is
    // 1'000'000.
    output.SendAudioPacket(ArrivalRtpPacket(rtp.GetData(), 27'000'000));

    EXPECT_EQ(audio->lastTime, 1'000'000u);
    EXPECT_TRUE(replaced->frames.empty());
    std::vector<std::string> const fields{"eth.dst", "ip.src", "ip.checksum.status", "udp.dstport", "udp.length"};
    // The MAC address is 01:00:5e plus the low 23 bits of the group. The UDP length adds 8 to the
    // packet, giving 20 for a bare RTP header and 16 for the RTCP packet.
    auto const to = [](char const* port, char const* length) {
        return ElementsAre("01:00:5e:01:01:01", "127.0.0.1", "1", port, length);
    };
    EXPECT_THAT(TsharkFieldsOfFrames(video->frames, fields), ElementsAre(to("5004", "20"), to("5005", "16")));
    EXPECT_THAT(TsharkFieldsOfFrames(audio->frames, fields), ElementsAre(to("5007", "16"), to("5006", "20")));
}

TEST(NetOutputIf, TellsANewSubscriberItsStateAtOnce)
{
    using enum NetOutputIf::ConfigState_e;
    Collector<NetOutputIf::ConfigState_e> states;
    Port port;
    port.SubscribeConfigState(states);
    port.Configure({});
    port.UnsubscribeConfigState(states);
    port.Configure({});
    EXPECT_THAT(states.Items(), ElementsAre(Unconfigured, Configured));
}

} // namespace
} // namespace Vyr::Test
