#include "sdp/Descriptions.h"
#include "support/Collector.h"
#include "support/Files.h"
#include "support/Network.h"
#include "support/Process.h"

#include <vyr/sdp/sap/SapTranslator.h>
#include <vyr/sdp/sap/SdpSapDecapsulator.h>
#include <vyr/sdp/sap/SdpSapEncapsulator.h>
#include <vyr/sdp/sap/SessionAnnouncer.h>
#include <vyr/sdp/sap/SessionReceiver.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::HasSubstr;

/// What ffprobe learns of the streams from their description alone.
std::string Probe(std::string const& input)
{
    return CommandOutput(
        "timeout 60 ffprobe -v error -protocol_whitelist file,sap,data,udp,rtp -nofind_stream_info -of csv "
        "-show_entries stream=codec_name,width,height,pix_fmt,field_order,sample_rate,channels " +
        Quote(input));
}

constexpr char const* PROBED_VIDEO = "stream,bitpacked,1920,1080,yuv422p10le,tt\n";
constexpr char const* PROBED_AUDIO = "stream,pcm_s24be,48000,16\n";

void DescribeVideoAndAudio(SdpGenerator& generator)
{
    SetAllButTheDisplay(generator, "127.0.0.1");
    generator.SetSmpte2110DisplayConfig(
        {.video = {Path("239.0.0.1", 5000, 96), {}}, .audio = {{Path("239.0.0.2", 5002, 97), {}}}});
}

TEST(Interoperability, FfprobeReadsOurDescriptions)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    Collector<Sdp> descriptions;
    SdpGenerator generator(2);
    generator.Subscribe(descriptions);
    DescribeVideoAndAudio(generator);

    TempDir const directory;
    EXPECT_EQ(Probe(directory.Write("video.sdp", FromText(descriptions[0].GetVideoMessage()))), PROBED_VIDEO);
    EXPECT_EQ(Probe(directory.Write("audio.sdp", FromText(descriptions[0].GetAudioMessage()))), PROBED_AUDIO);
}

TEST(Interoperability, FfprobeDiscoversOurAnnouncement)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    Qen::CDatagramTransmit socket(Qen::CIpAddress("224.2.127.254"), 9875);
    SdpGenerator generator(2);
    SdpSapEncapsulator encapsulator;
    SapTranslator translator(1);
    SessionAnnouncer announcer;
    generator.Subscribe({&encapsulator, &SdpSapEncapsulator::SetSdp});
    encapsulator.Subscribe({&translator, &SapTranslator::SetSap});
    translator.Subscribe({&announcer, &SessionAnnouncer::SetSap});
    announcer.Subscribe([&](ByteSlice const& packet) { socket.Write(packet); });
    DescribeVideoAndAudio(generator);
    announcer.Start();

    EXPECT_EQ(Probe("sap://224.2.127.254:9875"), std::string(PROBED_VIDEO) + PROBED_AUDIO);
}

TEST(Interoperability, WeReceiveFfmpegsAnnouncementAndItsDeletion)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    Collector<Sdp> descriptions;
    Collector<Sap> packets;
    SdpSapDecapsulator decapsulator;
    Qen::CDatagramReceive unused;
    SessionReceiver receiver(unused);
    decapsulator.Subscribe(descriptions);
    receiver.Subscribe({&decapsulator, &SdpSapDecapsulator::SetSap});
    receiver.Subscribe(packets);
    receiver.UseMultiSocket(true);
    receiver.AddConnection(Qen::CIpAddress("127.0.0.1"));
    receiver.Start();

    CommandOutput("ffmpeg -v error -f lavfi -i sine=r=48000:d=0.1 -ac 2 -c:a pcm_s24be -metadata title=Tone "
                  "-f sap 'sap://239.0.0.7:5004?ttl=3'");
    ASSERT_TRUE(WaitFor([&] { return packets.Count() > 0 && packets.Items().back().IsDeletion(); }));

    ASSERT_EQ(descriptions.Count(), packets.Count());
    auto const session = descriptions[0].GetSessionInfo();
    auto const deleted = descriptions.Items().back().GetSessionInfo();
    EXPECT_EQ(session.sessionName, "Tone");
    EXPECT_EQ(std::tie(deleted.sessionId, deleted.originAddress), std::tie(session.sessionId, session.originAddress));
    EXPECT_FALSE(session.sessionId.empty());
    EXPECT_THAT(descriptions[0].GetAudioMessage(),
                HasSubstr("m=audio 5004 RTP/AVP 96\r\nc=IN IP4 239.0.0.7/3\r\na=rtpmap:96 L24/48000/2\r\n"));
}

} // namespace
} // namespace Vyr::Test
