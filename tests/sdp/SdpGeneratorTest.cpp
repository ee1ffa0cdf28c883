/*
 * Drives an SdpGenerator through its setters and checks the descriptions it publishes. The fixture
 * subscribes a Collector before any input is set, so the collector's count shows when a
 * publication happens and its last entry shows the result. Most tests first supply the needed
 * inputs except the display config, which then sets off the first description. In the fixture,
 * time comes from a FakeClock, so the session id and version in the expected text are fixed.
 */
#include "sdp/Descriptions.h"
#include "support/Collector.h"
#include "support/FakeClock.h"

#include <vyr/anc/core/AdpContainer.h>
#include <vyr/anc/core/AncCommon.h>
#include <vyr/sdp/sap/SdpSapEncapsulator.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Index 0 is the primary leg and index 1 the secondary; they differ only in the multicast address.
Smpte2110Display::PathPair_t BothLegs(uint16_t port, uint8_t payloadType)
{
    return {Path("239.0.0.1", port, payloadType), Path("239.0.1.1", port, payloadType)};
}

class SdpGeneration : public testing::Test {
protected:
    SdpGeneration()
    {
        // Microseconds: the o= line shows this as 1700000000 seconds. It has to be set before the
        // first description, whose id and version come from it.
        m_Clock.SetWallClock(1'700'000'000'000'000);
        m_Generator.Subscribe(m_Descriptions);
    }

    // Needs at least one description; with a count of 0 there is no valid index.
    Sdp Last() const { return m_Descriptions[m_Descriptions.Count() - 1]; }

    FakeClock m_Clock;
    Collector<Sdp> m_Descriptions;
    // Declared last and so destroyed first, before the collector it publishes to. The argument is
    // the number of network interfaces, here one for each leg.
    SdpGenerator m_Generator{2};
};

TEST_F(SdpGeneration, DescribesEveryEnabledLeg)
{
    Sdp::SessionInfo_t session;
    session.sessionName = "Studio 1";
    // Neither value reaches the text: the id comes from the clock, and no i= line is written.
    session.sessionId = session.information = "not used";
    m_Generator.SetSessionInfo(session);
    // Index 1 matches the audio entry enabled below, where entry 0 is empty; hence L24/48000/2.
    m_Generator.SetAudioChannelCount(1, Sdp::AudioChannelCount_e::Ch2);
    m_Generator.SetAncVpidCode(133);
    SetAllButTheDisplay(m_Generator);
    m_Generator.SetSmpte2110DisplayConfig({.video = {Path("239.0.0.1", 5000, 96), {}},
                                           .audio = {{}, BothLegs(5002, 97)},
                                           .ancillary = {Path("239.0.0.3", 5004, 98), {}}});
    auto const packet = [](auto feature) { return AncCommon::BuildPacket(feature, Pcr(), {}); };
    // The CDP packet comes twice, but its pair 0x61,0x01 is listed once. The display config has
    // already published in this second, so this second description has version 1700000001 while
    // the id stays 1700000000.
    m_Generator.SetAncPackets(AdpContainer(
        Pcr(), {packet(AncPacket_t::FEATURE_CDP), packet(AncPacket_t::FEATURE_HDR), packet(AncPacket_t::FEATURE_CDP)}));

    // Video and ancillary have only a primary leg and appear once, ancillary under m=video. Audio
    // has both legs and appears twice, each time with its own leg's source address and MAC. A
    // leg's mid line follows its last section.
    EXPECT_EQ(Last().GetMessage(),
              "v=0\r\n"
              "o=- 1700000000 1700000001 IN IP4 192.0.2.10\r\n"
              "s=Studio 1\r\n"
              "t=0 0\r\n"
              "a=recvonly\r\n"
              "a=group:DUP primary secondary\r\n"
              "m=video 5000 RTP/AVP 96\r\n"
              "c=IN IP4 239.0.0.1/64\r\n"
              "a=source-filter: incl IN IP4 239.0.0.1 192.0.2.10\r\n"
              "a=rtpmap:96 raw/90000\r\n"
              "a=fmtp:96 sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=25/1; depth=10; TCS=SDR; "
              "PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPN; colorimetry=BT709; interlace; PAR=1:1;\r\n"
              "a=ts-refclk:localmac=02-00-00-00-00-0A\r\n"
              "a=mediaclk:direct=0\r\n"
              "m=video 5004 RTP/AVP 98\r\n"
              "c=IN IP4 239.0.0.3/64\r\n"
              "a=source-filter: incl IN IP4 239.0.0.3 192.0.2.10\r\n"
              "a=rtpmap:98 smpte291/90000\r\n"
              "a=fmtp:98 DID_SDID={0x61,0x01};DID_SDID={0x41,0x0c};VPID_Code=133\r\n"
              "a=ts-refclk:localmac=02-00-00-00-00-0A\r\n"
              "a=mediaclk:direct=0\r\n"
              "m=audio 5002 RTP/AVP 97\r\n"
              "c=IN IP4 239.0.0.1/64\r\n"
              "a=rtpmap:97 L24/48000/2\r\n"
              "a=ptime:0.125\r\n"
              "a=ts-refclk:localmac=02-00-00-00-00-0A\r\n"
              "a=mediaclk:direct=0\r\n"
              "a=source-filter: incl IN IP4 239.0.0.1 192.0.2.10\r\n"
              "a=mid:primary\r\n"
              "m=audio 5002 RTP/AVP 97\r\n"
              "c=IN IP4 239.0.1.1/64\r\n"
              "a=rtpmap:97 L24/48000/2\r\n"
              "a=ptime:0.125\r\n"
              "a=ts-refclk:localmac=02-00-00-00-00-0B\r\n"
              "a=mediaclk:direct=0\r\n"
              "a=source-filter: incl IN IP4 239.0.1.1 198.51.100.10\r\n"
              "a=mid:secondary\r\n");

    // The pairs gathered from the earlier packets are not carried over to a new display config.
    m_Generator.SetSmpte2110DisplayConfig({.ancillary = BothLegs(5004, 98)});
    EXPECT_THAT(Last().GetAncillaryInfo().at(0).didSdids, IsEmpty());
}

TEST_F(SdpGeneration, PublishesOnceTheInputsAreCompleteAndThenOnEveryChange)
{
    m_Generator.SetSmpte2110DisplayConfig({.audio = {BothLegs(5002, 97)}});
    // Interface 1 gets neither a config nor a MAC address: interface 0 is enough to publish,
    // although the display uses both legs.
    m_Generator.SetNetworkInterfaceConfig(0, {});
    m_Generator.SetSmpte2110ModuleConfig({});
    m_Generator.SetSmpte2110ModuleStatus({});
    m_Generator.SetPictureInfo({});
    m_Generator.SetMacAddress(0, {});
    EXPECT_EQ(m_Descriptions.Count(), 0u);

    // The last missing input. Repeating the same value publishes nothing more.
    m_Generator.SetAncVpidCode(133);
    m_Generator.SetAncVpidCode(133);
    EXPECT_EQ(m_Descriptions.Count(), 1u);
    // Unlike the VPID code, the duration publishes on each call even when it is unchanged, so the
    // count goes from 1 to 3.
    m_Generator.SetAudioPacketDuration(AudioPacketDuration_e::Ms1);
    m_Generator.SetAudioPacketDuration(AudioPacketDuration_e::Ms1);
    EXPECT_EQ(m_Descriptions.Count(), 3u);
    EXPECT_THAT(Last().GetMessage(), HasSubstr("L24/48000/16\r\na=ptime:1\r\n"));
}

TEST_F(SdpGeneration, FollowsTheModulesClockAndMode)
{
    SetAllButTheDisplay(m_Generator);
    m_Generator.SetSmpte2110DisplayConfig({.video = BothLegs(5000, 96)});
    // A locked clock replaces the localmac reference with its 64-bit id, written high byte first.
    // Ungrouped mode still describes both legs but drops the group and mid lines.
    m_Generator.SetSmpte2110ModuleStatus(
        {Smpte2110Module::ClockState_e::Locked, 0x0011'22FF'FE33'4405, Smpte2110Module::Mode_e::Ungrouped});

    auto const text = Last().GetMessage();
    EXPECT_THAT(text, HasSubstr("a=ts-refclk:ptp=IEEE1588-2008:00-11-22-FF-FE-33-44-05:127\r\n"));
    EXPECT_THAT(text, testing::AllOf(HasSubstr("239.0.0.1/64"), HasSubstr("239.0.1.1/64")));
    EXPECT_THAT(text, Not(testing::AnyOf(HasSubstr("a=mid"), HasSubstr("a=group"))));
}

TEST_F(SdpGeneration, EveryUpdateGetsANewVersionAndMessageHash)
{
    Collector<Sap> packets;
    SdpSapEncapsulator encapsulator;
    encapsulator.Subscribe(packets);
    // Both collectors are in place before the first publication, so packets[i] belongs to
    // m_Descriptions[i].
    m_Generator.Subscribe({&encapsulator, &SdpSapEncapsulator::SetSdp});
    SetAllButTheDisplay(m_Generator);

    // Even an empty config completes the inputs and publishes.
    m_Generator.SetSmpte2110DisplayConfig({});
    m_Generator.CreateSdp();
    // Milliseconds. The second description fell in the same second as the first, so its version
    // was counted up by one; the third takes the clock's 1700000000 + 5.
    m_Clock.Advance(5000);
    m_Generator.CreateSdp();

    std::vector<std::string> versions;
    std::set<uint16_t> hashes;
    for (size_t i = 0; i < packets.Count(); ++i) {
        versions.push_back(m_Descriptions[i].GetSessionInfo().sessionVersion);
        hashes.insert(packets[i].GetConfig().messageIdHash);
    }
    EXPECT_THAT(versions, testing::ElementsAre("1700000000", "1700000001", "1700000005"));
    EXPECT_EQ(hashes.size(), 3u);
}

TEST(SdpGenerator, IgnoresWhatLiesOutsideItsTables)
{
    Collector<Sdp> descriptions;
    // The collector outlives both rounds, so its count adds up: no interface publishes nothing,
    // then one interface publishes once.
    for (size_t interfaceCount : {0, 1}) {
        SdpGenerator generator(interfaceCount);
        generator.Subscribe(descriptions);
        SetAllButTheDisplay(generator);
        // Nine audio entries, of which the first eight are described. With one interface the
        // second legs fall away, and the group with them.
        generator.SetSmpte2110DisplayConfig({.video = BothLegs(5000, 96), .audio = {9, BothLegs(5002, 97)}});
        // Index 8 is one past the last audio entry. The call must not publish, or the count would
        // be 2.
        generator.SetAudioChannelCount(8, Sdp::AudioChannelCount_e::Ch2);
        ASSERT_EQ(descriptions.Count(), interfaceCount);
    }
    EXPECT_EQ(descriptions[0].GetVideoInfo().size(), 1u);
    EXPECT_EQ(descriptions[0].GetAudioInfo().size(), 8u);
    EXPECT_EQ(descriptions[0].GetSessionInfo().groupType, Sdp::GroupType_e::None);
}

} // namespace
} // namespace Vyr::Test
