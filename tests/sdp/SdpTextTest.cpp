/*
 * Checks the Sdp model in both directions: the writer that turns its fields into text and the
 * reader that fills them from text. Small builders make a session and one stream of each kind, and
 * Redundant() joins them into a two-leg description that many tests write, read back or cut short.
 * The writer tests compare whole messages, fragments or an outline of the section order. The
 * reader tests look at the parsed fields or write them out again, so the two halves check each
 * other. The last tests cover the static helpers for cutting strings and translating picture
 * formats.
 */
#include <vyr/foundation/format/PictureInfo.h>
#include <vyr/sdp/model/Sdp.h>

#include <gmock/gmock.h>

#include <sstream>
#include <string>
#include <vector>

namespace Vyr {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Leg = Sdp::MidType_e;
using Symbol = Sdp::AudioChannelSymbol_e;
using enum Sdp::MediaAttributes_e;

// User name and session name keep their defaults, which are written as "-".
Sdp::SessionInfo_t Session(Sdp::GroupType_e group = Sdp::GroupType_e::None)
{
    Sdp::SessionInfo_t session;
    session.sessionId = session.sessionVersion = "5";
    session.originAddress = "192.0.2.10";
    session.groupType = group;
    return session;
}

// Fills the fields that all three kinds share. Leg::None gets the same addresses as the primary
// leg.
template <class Stream>
Stream NewStream(char const* payloadType, Leg leg)
{
    Stream stream;
    stream.port = "20000";
    stream.payloadType = payloadType;
    stream.connectionAddress = leg == Leg::Secondary ? "239.0.1.1" : "239.0.0.1";
    stream.ttl = "64";
    stream.sourceAddress = leg == Leg::Secondary ? "198.51.100.10" : "192.0.2.10";
    stream.refClockType = Sdp::RefClockType_e::Ptp;
    stream.refClock = "IEEE1588-2008:00-11-22-FF-FE-33-44-55:127";
    stream.mediaClock = "direct=7";
    stream.midType = leg;
    // The reader records here the lines it meets in a section, and stream comparison includes this
    // list. It must therefore name the lines the writer puts out, or the round trip fails.
    stream.attributes = {SourceFilter, Rtpmap, Fmtp, TsRefClk, MediaClk};
    return stream;
}

Sdp::VideoInfo_t Video(Leg leg = Leg::Primary)
{
    auto video = NewStream<Sdp::VideoInfo_t>("96", leg);
    video.sampling = Sdp::Sampling_e::YCbCr422;
    video.width = "1920";
    video.height = "1080";
    video.exactFrameRate = "30000/1001";
    video.depth = "10";
    video.tcs = Sdp::Tcs_e::Sdr;
    video.packingMode = Sdp::PackingMode_e::General;
    video.senderType = Sdp::SenderType_e::Narrow;
    video.colorimetry = Sdp::Colorimetry_e::Bt709;
    // Flags are strings: "true" is written as the bare word interlace and read back as "true".
    video.interlace = "true";
    video.par = "1:1";
    return video;
}

Sdp::AudioInfo_t Audio(Leg leg = Leg::Primary)
{
    auto audio = NewStream<Sdp::AudioInfo_t>("97", leg);
    audio.encoding = Sdp::AudioEncoding_e::L24;
    audio.samplingRate = Sdp::AudioSamplingRate_e::Hz48000;
    audio.channelCount = Sdp::AudioChannelCount_e::Ch4;
    // Written as (U02,ST): an undefined group of two channels plus a stereo pair, which makes the
    // four of channelCount. The suffix "02" is kept apart from the symbol.
    audio.channelOrder = {Symbol::Undefined, Symbol::Stereo};
    audio.undefinedGroupSuffix = "02";
    audio.packetTime = Sdp::AudioPacketTime_e::Ms1;
    audio.attributes = {SourceFilter, Rtpmap, Fmtp, TsRefClk, Ptime, MediaClk};
    return audio;
}

Sdp::AncillaryInfo_t Ancillary(Leg leg = Leg::Primary)
{
    auto ancillary = NewStream<Sdp::AncillaryInfo_t>("98", leg);
    ancillary.clockRate = "90000";
    // The text lists these pairs the other way round, 0x61 first, yet reading it back gives an
    // equal stream.
    ancillary.didSdids = {{"0x41", "0x05"}, {"0x61", "0x02"}};
    ancillary.vpidCode = "132";
    return ancillary;
}

// Adds one stream of each kind per listed leg. An empty list leaves a description with a duplicate
// group but no streams.
Sdp Redundant(std::vector<Leg> const& legs = {Leg::Primary, Leg::Secondary})
{
    Sdp sdp(Session(Sdp::GroupType_e::Duplicate));
    sdp.SetRedundancy(true);
    for (auto const leg : legs) {
        sdp.AddVideoInfo(Video(leg));
        sdp.AddAudioInfo(Audio(leg));
        sdp.AddAncillaryInfo(Ancillary(leg));
    }
    return sdp;
}

// Starts from a default Sdp, so whatever the text does not set keeps its default.
Sdp Read(std::string_view text)
{
    Sdp sdp;
    sdp.SetMessage(text);
    return sdp;
}

/// The payload type of every section, with the group and mid lines among them.
std::string Outline(std::string const& text)
{
    std::string outline;
    std::istringstream lines(text);
    // Splits at the carriage return and lets ignore() drop the line feed after it; otherwise each
    // later line would begin with a line feed and match no prefix.
    for (std::string line; std::getline(lines, line, '\r'); lines.ignore()) {
        if (line.starts_with("m="))
            outline += line.substr(line.rfind(' '));
        else if (line.starts_with("a=mid:"))
            outline += " " + line.substr(6);
        else if (line == "a=group:DUP primary secondary")
            outline += " DUP";
    }
    return outline;
}

TEST(SdpWriter, WritesAVideoStreamByteForByte)
{
    Sdp sdp(Session());
    auto video = Video();
    // An empty media clock is written as direct=0, not left out.
    video.mediaClock.clear();
    sdp.AddVideoInfo(video);
    EXPECT_EQ(sdp.GetVideoMessage(),
              "v=0\r\n"
              "o=- 5 5 IN IP4 192.0.2.10\r\n"
              "s=-\r\n"
              "t=0 0\r\n"
              "a=recvonly\r\n"
              "m=video 20000 RTP/AVP 96\r\n"
              "c=IN IP4 239.0.0.1/64\r\n"
              "a=source-filter: incl IN IP4 239.0.0.1 192.0.2.10\r\n"
              "a=rtpmap:96 raw/90000\r\n"
              "a=fmtp:96 sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=30000/1001; depth=10; TCS=SDR; "
              "PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPN; colorimetry=BT709; interlace; PAR=1:1;\r\n"
              "a=ts-refclk:ptp=IEEE1588-2008:00-11-22-FF-FE-33-44-55:127\r\n"
              "a=mediaclk:direct=0\r\n");
}

TEST(SdpWriter, WritesTheParametersOfEachKind)
{
    auto sdp = Redundant({Leg::Primary});
    auto video = Video();
    // None leaves the parameter out, so interlace follows TP directly in the expected text.
    video.colorimetry = Sdp::Colorimetry_e::None;
    // The two flags are written differently: segmented=true with a value, IPMX as a bare word.
    video.segmented = video.ipmx = "true";
    video.maxUdp = "8960";
    video.measuredPixClk = "148500000";
    video.vTotal = "1125";
    video.hTotal = "2200";
    sdp.AddVideoInfo(video);

    auto const text = sdp.GetMessage();
    EXPECT_THAT(text, HasSubstr("TP=2110TPN; interlace; segmented=true; MAXUDP=8960; PAR=1:1; IPMX; "
                                "measuredpixclk=148500000; vtotal=1125; htotal=2200;\r\n"));
    EXPECT_THAT(text, HasSubstr("a=rtpmap:97 L24/48000/4\r\na=fmtp:97 channel-order=SMPTE2110.(U02,ST)\r\n"));
    EXPECT_THAT(text, HasSubstr("a=ptime:1\r\n"));
    EXPECT_THAT(text, HasSubstr("a=rtpmap:98 smpte291/90000\r\n"
                                "a=fmtp:98 DID_SDID={0x61,0x02};DID_SDID={0x41,0x05};VPID_Code=132\r\n"));
}

TEST(SdpWriter, ArrangesSectionsByLeg)
{
    auto sdp = Redundant();
    // Within a leg the order is video, ancillary, audio, and the mid line closes the leg.
    EXPECT_EQ(Outline(sdp.GetMessage()), " DUP 96 98 97 primary 96 98 97 secondary");
    // Ancillary streams are m=video sections too, so the video message includes them.
    EXPECT_EQ(Outline(sdp.GetVideoMessage()), " DUP 96 98 primary 96 98 secondary");
    EXPECT_EQ(Outline(sdp.GetAudioMessage()), " DUP 97 primary 97 secondary");
    // Without redundancy only the primary leg is written and the mid lines go, but the group line
    // stays.
    sdp.SetRedundancy(false);
    EXPECT_EQ(Outline(sdp.GetMessage()), " DUP 96 98 97");

    // With no streams at all, the group line and both mid lines are still written.
    EXPECT_EQ(Outline(Redundant({}).GetMessage()), " DUP primary secondary");
    // Streams without a leg are ordered by kind alone. When no stream has a leg, the group line
    // goes even though the session asks for it.
    EXPECT_EQ(Outline(Redundant({Leg::None, Leg::None}).GetMessage()), " 96 96 98 98 97 97");
    // A stream without a leg comes after both legs, here even after the mid line of the empty
    // secondary one.
    EXPECT_EQ(Outline(Redundant({Leg::None, Leg::Primary}).GetAudioMessage()), " DUP 97 primary secondary 97");
}

TEST(SdpWriter, LeavesOutWhatItHasNoWordFor)
{
    auto const rewritten = [](char const* text) { return Read(text).GetMessage(); };
    // No TTL and no channel count were read, so neither gets a slash in the output.
    EXPECT_THAT(rewritten("m=audio 5 RTP/AVP 97\nc=IN IP4 10.0.0.1\na=rtpmap:97 L16/44100\n"),
                EndsWith("c=IN IP4 10.0.0.1\r\na=rtpmap:97 L16/44100\r\n"));
    // The rtpmap, ptime and ts-refclk lines go as a whole. The fmtp line stays, but without its
    // parameter, because XY is not a known group and a partial channel order would be wrong.
    EXPECT_THAT(rewritten("m=audio 5 RTP/AVP 97\nc=IN IP4 10.0.0.1\na=rtpmap:97 AM824/32000/3\na=ptime:2\n"
                          "a=fmtp:97 channel-order=SMPTE2110.(XY,ST)\na=ts-refclk:ntp=10.0.0.2\n"),
                EndsWith("c=IN IP4 10.0.0.1\r\na=fmtp:97\r\n"));
    // Parameters come out in the writer's own order, not the one read: depth moves behind
    // exactframerate. SSN is added although the text has none, and the unknown colorimetry is
    // dropped.
    EXPECT_THAT(
        rewritten("m=video 5 RTP/AVP 96\na=fmtp:96 width=2; height=1; depth=8; exactframerate=1; colorimetry=X"),
        EndsWith("a=fmtp:96 width=2; height=1; exactframerate=1; depth=8; SSN=ST2110-20:2017;\r\n"));
}

TEST(SdpReader, ReadsBackARedundantDescriptionOfAllThreeKinds)
{
    auto const written = Redundant();
    auto const crlf = written.GetMessage();
    // The reader takes both line endings, while the writer puts out CRLF for either.
    auto lf = crlf;
    std::erase(lf, '\r');

    for (auto const& text : {crlf, lf}) {
        auto read = Read(text);
        EXPECT_EQ(read.GetSessionInfo(), written.GetSessionInfo());
        EXPECT_EQ(read.GetVideoInfo(), written.GetVideoInfo());
        EXPECT_EQ(read.GetAudioInfo(), written.GetAudioInfo());
        EXPECT_EQ(read.GetAncillaryInfo(), written.GetAncillaryInfo());
        // Reading the group line does not switch redundancy on; without this call only the primary
        // leg would be written.
        read.SetRedundancy(true);
        EXPECT_EQ(read.GetMessage(), crlf);
    }
}

TEST(SdpReader, KeepsEachFieldToItsOwnLineAndSection)
{
    // Values here contain text that looks like other fields: "=" in the user name, "m=video" and
    // "i=" in the session name. Only the start of a line may open a field or a section.
    auto const sdp = Read("v=0\n"
                          "o=bus=1 1234 5678 IN IP6 2001:db8::1\n"
                          "s=format=m=video i=x\n"
                          "c=IN IP6 ff3e::1\n"
                          "t=10 20\n"
                          "a=group:LS 1 2\n"
                          "m=audio 5004 RTP/AVP 97\n"
                          "i=not the session's\n"
                          "a=rtpmap:97 opus/48000/2\n"
                          "a=maxptime:4\n"
                          "m=video 5006 RTP/AVP 96\n"
                          "a=fmtp:96 xwidth=1;width=1280;colorimetry=BT2100;depth=10\n"
                          "a=source-filter: excl IN IP6 ff3e::1 2001:db8::9\n"
                          "m=application 9 TCP x\n"
                          "a=mediaclk:sender\n"
                          "m=video 5008 RTP/AVP 96\n"
                          "c=IN IP4 239.1.1.1/32\n"
                          "a=source-filter:incl IN IP4 239.1.1.1 10.0.0.1\n"
                          "a=fmtp:96 width=1920; interlace; segmented\n");

    auto const session = sdp.GetSessionInfo();
    EXPECT_EQ(session.userName, "bus=1");
    EXPECT_EQ(session.addressType, Sdp::AddressType_e::Ip6);
    EXPECT_EQ(session.sessionName, "format=m=video i=x");
    // The i= line belongs to the audio section, so it does not become the session's information.
    EXPECT_EQ(session.information, "");
    EXPECT_EQ(session.startTime + " " + session.stopTime, "10 20");
    EXPECT_EQ(session.groupType, Sdp::GroupType_e::None);

    auto const audio = sdp.GetAudioInfo().at(0);
    // An encoding without an enumerator becomes Unknown, but the rest of the rtpmap line is still
    // read.
    EXPECT_EQ(audio.encoding, Sdp::AudioEncoding_e::Unknown);
    EXPECT_EQ(audio.channelCount, Sdp::AudioChannelCount_e::Ch2);
    // The maxptime line must not pass for ptime.
    EXPECT_THAT(audio.attributes, ElementsAre(Rtpmap));

    auto const video = sdp.GetVideoInfo();
    ASSERT_EQ(video.size(), 2u);
    // Taken from the session's c= line, as this section has none of its own.
    EXPECT_EQ(video[0].connectionAddress, "ff3e::1");
    // xwidth=1 must not be mistaken for width.
    EXPECT_EQ(video[0].width + "," + video[0].depth, "1280,10");
    EXPECT_EQ(video[0].colorimetry, Sdp::Colorimetry_e::Unknown);
    // The sum is empty only if all four are. An excl filter gives no source address, and the
    // mediaclk line belongs to the application section, not to the video before it.
    EXPECT_EQ(video[0].ttl + video[0].interlace + video[0].sourceAddress + video[0].mediaClock, "");
    EXPECT_EQ(video[1].connectionAddress + "," + video[1].ttl + "," + video[1].sourceAddress, "239.1.1.1,32,10.0.0.1");
    EXPECT_EQ(video[1].interlace + "," + video[1].segmented, "true,true");
    // None means absent, Unknown means present but not recognised. This section has an fmtp line
    // of its own, so it does not take over the first one's colorimetry.
    EXPECT_EQ(video[1].colorimetry, Sdp::Colorimetry_e::None);
}

TEST(SdpReader, NeverMisplacesAChannelGroup)
{
    using enum Sdp::AudioChannelSymbol_e;
    // Each group keeps its place, with Unknown standing in where it cannot be represented. There
    // is one suffix field per stream, so U02 may repeat, but U04 after U02 becomes Unknown. An
    // empty entry, as in (ST,), counts as a group; without the parameter the order is empty.
    std::pair<std::string, std::vector<Symbol>> const cases[] = {
        {"channel-order=SMPTE2110.(M,M,222,ST,U)", {Mono, Mono, Surround222, Stereo, Undefined}},
        {"channel-order=SMPTE2110.(U02,51,U02)", {Undefined, Surround51, Undefined}},
        {"channel-order=SMPTE2110.(U02,U04,ST)", {Undefined, Unknown, Stereo}},
        {"channel-order=SMPTE2110.(ST,)", {Stereo, Unknown}},
        {"channel-order=SMPTE2110.()", {Unknown}},
        {"", {}},
    };
    for (auto const& [parameters, order] : cases)
        EXPECT_EQ(Read("m=audio\na=fmtp:97 " + parameters).GetAudioInfo().at(0).channelOrder, order) << parameters;
}

TEST(SdpReader, ALaterVideoSectionInheritsFormatAndClocksFromTheFirst)
{
    Sdp first(Session());
    first.AddVideoInfo(Video());
    // The added section has only its m= and c= lines; format and clocks have to come from the
    // first.
    auto const sdp = Read(first.GetMessage() + "m=video 20000 RTP/AVP 96\r\nc=IN IP4 239.0.0.1/64\r\n");

    auto expected = Video();
    // The source address and the list of lines belong to one section and are not inherited.
    expected.sourceAddress.clear();
    expected.attributes.clear();
    EXPECT_EQ(sdp.GetVideoInfo().at(1), expected);
    // The sender type is not inherited either. expected still holds Narrow and compares equal, so
    // equality does not cover this field and it needs its own check.
    EXPECT_EQ(sdp.GetVideoInfo().at(1).senderType, Sdp::SenderType_e::Unknown);
}

TEST(SdpReader, ReplacesOnlyWhatTheTextHolds)
{
    auto sdp = Redundant();
    // Empty text changes nothing.
    sdp.SetMessage("");
    EXPECT_EQ(sdp.GetMessage(), Redundant().GetMessage());

    // The origin stops before its address, so the old address stays. One m=video section replaces
    // the video list and also empties the ancillary list, since both kinds use m=video; the audio
    // list is untouched.
    sdp.SetMessage("o=me 6 7 IN\r\nm=video 1 RTP/AVP 96\r\n");
    EXPECT_EQ(sdp.GetSessionInfo().sessionVersion, "7");
    EXPECT_EQ(sdp.GetSessionInfo().originAddress, "192.0.2.10");
    EXPECT_EQ(sdp.GetVideoInfo().size(), 1u);
    EXPECT_THAT(sdp.GetAncillaryInfo(), IsEmpty());
    EXPECT_EQ(sdp.GetAudioInfo().size(), 2u);
}

TEST(SdpReader, ReadsBackAnOriginWithEmptyFields)
{
    struct {
        char const* id;
        char const* version;
        char const* origin;
    } const cases[] = {
        {"", "5", "o=- 0 5 IN IP4 192.0.2.10"},
        {"5", "", "o=- 5 0 IN IP4 192.0.2.10"},
        {"", "", "o=- 0 0 IN IP4 192.0.2.10"},
    };
    for (auto const& [id, version, origin] : cases) {
        auto session = Session();
        session.sessionId = id;
        session.sessionVersion = version;
        auto const text = Sdp(session).GetMessage();
        EXPECT_THAT(text, HasSubstr(std::string(origin) + "\r\n"));
        auto const read = Read(text);
        EXPECT_EQ(read.GetSessionInfo().originAddress, "192.0.2.10") << origin;
        EXPECT_EQ(read.GetMessage(), text);
    }
}

TEST(SdpReader, SurvivesEveryTruncation)
{
    auto const text = Redundant().GetMessage();
    for (size_t size = 0; size <= text.size(); ++size) {
        // A buffer of exactly this size, so that the sanitizer sees any read beyond it.
        std::vector<char> const cut(text.data(), text.data() + size);
        // A cut between CR and LF leaves a lone CR at the end. If the reader kept it in a value,
        // the writer's own line ending would turn it into two.
        EXPECT_THAT(Read({cut.data(), cut.size()}).GetMessage(), Not(HasSubstr("\r\r"))) << size;
    }
}

TEST(SdpReader, BoundsTheSectionsThatInheritAValue)
{
    // About 17 kB of text. If all 2000 sections held the inherited 1000-character address, it
    // would grow to some 2 MB; the reader stops at 1024 sections.
    std::string text = "c=IN IP4 " + std::string(1000, 'x') + "\n";
    for (int i = 0; i < 2000; ++i)
        text += "m=audio\n";
    EXPECT_EQ(Read(text).GetAudioInfo().size(), 1024u);
}

TEST(Sdp, CutsSubStringsBetweenMarkers)
{
    // The part runs from the start marker, which it includes, up to the end marker or the end of
    // the text. It is then split at the separator: "s=Name" at "=" has "Name" at index 1.
    EXPECT_EQ(Sdp::GetSubString("v=0\r\ns=Name\r\nt=0", "s=", "\r\n", "=", 1), "Name");
    // Without the separator in it, the part comes back whole, whatever the index.
    EXPECT_EQ(Sdp::GetSubString("s=Name", "s=", "\r\n", ":", 1), "s=Name");
    EXPECT_EQ(Sdp::GetSubString("s=Name", "i=", "\r\n", "=", 1), "");
    EXPECT_EQ(Sdp::GetSubString("s=Name", "s=", "\r\n", "=", 9), "");
}

TEST(Sdp, TranslatesPictureFormats)
{
    using Colorimetry = Sdp::Colorimetry_e;
    using Transfer = PictureInfo_t::TransChars_e;
    // The pixel aspect is numerator * height : denominator * width, reduced. For 720x576 at 4:3
    // that is 2304:2160, or 16:15. A zero on either side of the display aspect gives an empty
    // string. Smpte428 has no equivalent here and comes out as BT709 and SDR.
    struct {
        uint64_t width, height, aspectNumerator, aspectDenominator;
        Transfer transfer;
        char const* par;
        Colorimetry colorimetry;
        Sdp::Tcs_e tcs;
    } const cases[] = {
        {720, 576, 4, 3, Transfer::Bt601, "16:15", Colorimetry::Bt601, Sdp::Tcs_e::Sdr},
        {1440, 1080, 16, 9, Transfer::Smpte2084, "4:3", Colorimetry::Bt709, Sdp::Tcs_e::Pq},
        {1920, 1080, 16, 9, Transfer::Bt2020_10, "1:1", Colorimetry::Bt2020, Sdp::Tcs_e::Sdr},
        {1920, 1080, 0, 1, Transfer::Smpte428, "", Colorimetry::Bt709, Sdp::Tcs_e::Sdr},
        {3840, 2160, 16, 0, Transfer::AribB67, "", Colorimetry::Bt2020, Sdp::Tcs_e::Hlg},
    };
    for (auto const& row : cases) {
        PictureInfo_t picture;
        picture.width = row.width;
        picture.height = row.height;
        picture.aspectNumerator = row.aspectNumerator;
        picture.aspectDenominator = row.aspectDenominator;
        picture.transferCharacteristic = row.transfer;
        EXPECT_EQ(Sdp::TranslatePar(picture), row.par) << row.width;
        EXPECT_EQ(Sdp::TranslateColorimetry(picture), row.colorimetry) << row.width;
        EXPECT_EQ(Sdp::TranslateTransferChars(picture), row.tcs) << row.width;
    }
}

} // namespace
} // namespace Vyr
