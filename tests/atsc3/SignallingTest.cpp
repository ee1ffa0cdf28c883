#include "Fixtures.h"
#include "support/FakeClock.h"

#include <vyr/atsc3/link/Atsc3Lmt.h>
#include <vyr/atsc3/link/Atsc3Packet.h>
#include <vyr/atsc3/route/RouteContainer.h>

namespace Vyr::Test::Atsc3 {
namespace {

TEST(LinkLayer, FindsThePayloadBehindEveryFormOfHeader)
{
    struct {
        char const* header;
        size_t size;
        bool isLmt = false;
    } const cases[] = {
        {"0005", 5},
        {"0810 08", 2064},                     // long
        {"0810 0a 07", 2064},                  // with a sub-stream id
        {"0805 03 07 f0 01 aabb", 5},          // and an extension
        {"1005 f8", 5},                        // segment
        {"1805 10 0020", 2053},                // two packets
        {"1805 03 002002 07", 5},              // three, with a sub-stream id
        {"8005 01 0000 00 00", 5, true},       // signalling
        {"8805 02 01 0000 00 00 07", 5, true}, // its header precedes the sub-stream id
        {"8005 02 0000 00 00", 5},
    };
    for (auto const& [header, size, isLmt] : cases) {
        SCOPED_TRACE(header);
        Bytes const payload = RandomBytes(size);
        Bytes const whole = Join({FromHex(header), payload, {0xEE}});
        EXPECT_EQ(Atsc3Packet(ToSlice(whole)).LmtExists(), isLmt);
        EXPECT_EQ(Atsc3Packet(ToSlice(whole)).GetPayloadSize(), size);
        ByteSlice const kept = Atsc3Packet(ToSlice(whole)).GetPayload();
        EXPECT_EQ(ToBytes(kept), payload);
        for (size_t cut = 0; cut <= FromHex(header).size(); ++cut)
            EXPECT_THAT(Atsc3Packet(ToSlice(ByteView(whole).first(cut))).GetPayload(), IsEmpty());
    }

    LogCapture const log;
    EXPECT_EQ(ToHex(Atsc3Packet(HexSlice("4001 aa")).GetPayload()), "aa");
    EXPECT_TRUE(log.Contains("Unsupport type(2)."));
}

TEST(LinkLayer, MapsPipesToFlowsAsFarAsTheTableGoes)
{
    Bytes table = FromHex("07  03 02 0a000001 e000173c 0001 1349 c0 01 02  0a000001 efff0a01 0001 c739 00"
                          "    0b 01 0a000001 efff0a02 0001 c73a 80 01");
    std::vector<Atsc3Lmt::PlpInfo_t> expected = {{0, {{"224.0.23.60", 4937}, {"239.255.10.1", 51001}}},
                                                 {2, {{"239.255.10.2", 51002}}}};
    EXPECT_EQ(Atsc3Lmt(ToSlice(table)).GetPlpInfo(), expected);
    table.pop_back();
    expected[1].multicasts.clear();
    EXPECT_EQ(Atsc3Lmt(ToSlice(table)).GetPlpInfo(), expected);
    EXPECT_THAT(Atsc3Lmt({}).GetPlpInfo(), IsEmpty());
}

TEST(Lls, ReadsEachServiceUpToItsOwnEnd)
{
    LlsParser parser;
    auto const datagram =
        Datagram(LlsPayload(R"(<Service serviceId="9" shortServiceName="a/> b"/>)" +
                                ServiceElement(1, Mmtp, R"(protected="true")") + ServiceElement(1, Route),
                            7, 3));
    parser.ParseLlsTables(datagram, 1);

    EXPECT_EQ(parser.GetTableVersion(datagram), 7);
    auto const slt = parser.GetSltMaps().at(3);
    EXPECT_EQ(slt.bsid, "50");
    ASSERT_THAT(slt.services, ElementsAre(Key("239.255.0.1:40001"), Key(":")));
    EXPECT_EQ(slt.services.at(":").shortServiceName, "a/> b");
    auto const& first = slt.services.at("239.255.0.1:40001");
    EXPECT_EQ(first.serviceId + first.slsProtocol + first.isProtected, "12true");
}

TEST(Lls, KeepsEachGroupUntilItSendsAnotherVersion)
{
    auto const ids = [](LlsParser const& parser) {
        std::vector<std::pair<unsigned, std::string>> ids;
        for (auto const& [group, slt] : parser.GetSltMaps())
            for (auto const& [key, service] : slt.services)
                ids.emplace_back(group, service.serviceId);
        return ids;
    };
    using Ids = std::vector<std::pair<unsigned, std::string>>;
    for (size_t const expected : {1, 2}) {
        LlsParser parser;
        parser.ParseLlsTables(Datagram(LlsPayload(ServiceElement(1, Route), 4, 0)), expected);
        parser.ParseLlsTables(Datagram(LlsPayload(ServiceElement(2, Route), 4, 1)), expected);
        parser.ParseLlsTables(Datagram(LlsPayload(ServiceElement(3, Route), 4, 0)), expected); // not read again
        EXPECT_EQ(ids(parser), (Ids{{0, "1"}, {1, "2"}}));
        EXPECT_EQ(parser.GetChangeCount(), 2);

        parser.ParseLlsTables(Datagram(LlsPayload(ServiceElement(3, Route) + ServiceElement(4, Route), 5, 0)),
                              expected);
        parser.ParseLlsTables(Datagram(LlsPayload(ServiceElement(5, Route), 4, 1)), expected);
        EXPECT_EQ(ids(parser), (Ids{{0, "3"}, {0, "4"}, {1, "2"}}));
        parser.ParseLlsTables(Datagram(LlsPayload(ServiceElement(5, Route), 9, 1)), expected);
        EXPECT_EQ(ids(parser), (Ids{{0, "3"}, {0, "4"}, {1, "5"}}));
        EXPECT_EQ(parser.GetChangeCount(), 4);
    }
}

TEST(Lls, KeepsABoundedNumberOfServicesOfEachGroupAndOfAll)
{
    std::string list;
    for (unsigned id = 1; id <= LlsParser::MAX_SERVICES + 44; ++id)
        list += ServiceElement(id, Route);
    FakeClock const clock;
    LogCapture const log;
    LlsParser parser;
    for (uint8_t const group : {0, 255, 7, 8, 9, 9})
        parser.ParseLlsTables(Datagram(LlsPayload(list, 1, group)), 1);
    ASSERT_THAT(parser.GetSltMaps(), ElementsAre(Key(0), Key(7), Key(8), Key(255)));
    for (auto const& [group, slt] : parser.GetSltMaps()) {
        ASSERT_THAT(slt.services, SizeIs(LlsParser::MAX_SERVICES));
        EXPECT_EQ(slt.services.at("239.255.0.1:40001").serviceId, "1");
    }
    EXPECT_THAT(log.Lines(), SizeIs(1));
    EXPECT_EQ(log.Count("The service lists of all groups hold 1024 services; group 9's list of 256 is not kept."), 1);

    // Once other lists are smaller, the one that did not fit is read again.
    for (uint8_t const group : {0, 7})
        parser.ParseLlsTables(Datagram(LlsPayload(ServiceElement(1, Route), 2, group)), 1);
    parser.ParseLlsTables(Datagram(LlsPayload(list, 1, 9)), 1);
    EXPECT_THAT(parser.GetSltMaps(), ElementsAre(Key(0), Key(7), Key(8), Key(9), Key(255)));
}

TEST(Lls, ReportsWhatItCannotRead)
{
    Bytes const slt = Slt(ServiceElement(1, Route));
    Bytes const entry = Join({{1, 0}, Be(2, {slt.size()}), slt});
    struct {
        Bytes payload;
        size_t groups;
        char const* line;
    } const cases[] = {
        {Join({FromHex("fe000000 02 03000001aa"), entry, FromHex("0001 55")}), 1, nullptr},
        {Join({FromHex("fe000000 01"), entry, FromHex("0002 55")}), 1, "Error in Signed Multi-Table"},
        {Join({FromHex("fe000000 02 0100ffff"), entry}), 0, "Error in Signed Multi-Table"},
        {Join({FromHex("fe000000 02 fe000000"), entry, FromHex("0000")}), 1, "should not exist here"},
        {Join({FromHex("02000000"), slt}), 0, nullptr},
        {FromHex("0100"), 0, nullptr},
        {Join({FromHex("01000000"), {slt.begin(), slt.end() - 1}}), 0, "Failed to parsed SLT Table."},
        {LlsPayload(ServiceElement(1, Route) + std::string(2 << 20, ' ')), 0, "Failed to parsed SLT Table."},
        {Join({FromHex("01000000"), Gzip("<SLT/>")}), 0, "Failed to parse SLT out."},
        {LlsPayload(ServiceElement(1, Route) + "<Service >"), 1, "Cannot successfully extract service block out."},
    };
    FakeClock clock;
    for (auto const& [payload, groups, line] : cases) {
        SCOPED_TRACE(ToHex(payload).substr(0, 40));
        LlsParser parser;
        LogCapture const log;
        for (size_t i = 0; i < 100; ++i) // as one line a second
            parser.ParseLlsTables(Datagram(payload), 1);
        EXPECT_THAT(parser.GetSltMaps(), SizeIs(groups));
        EXPECT_THAT(log.Lines(), SizeIs(line ? 1 : 0));
        EXPECT_TRUE(!line || log.Contains(line));
        clock.Advance(1000);
        parser.ParseLlsTables(Datagram(payload), 1);
        if (line) { // a table that is kept is not read again
            EXPECT_EQ(log.Count("(100 times)"), groups == 0 ? 1 : 0) << log.Lines().back();
        }
    }
}

bool Feed(SlsParser& parser, std::string const& text)
{
    return parser.ParseSlsTables(Datagram(LctPackets(0, FromText(text), 60000).at(0)), "1");
}

TEST(Sls, WaitsForWholeDocumentsWhereverTheCarouselIsJoined)
{
    std::string const sls = Sls(100);
    for (size_t start = 0; start < sls.size(); start += 7) {
        SlsParser parser;
        bool isRead = false;
        for (auto const& packet : LctPackets(0, FromText(sls.substr(start) + sls), 9))
            isRead = isRead || parser.ParseSlsTables(Datagram(packet), "1");
        ASSERT_TRUE(isRead) << start;
        EXPECT_EQ(parser.GetStsidRsVec("1").at(0).ls.at("v").tsi, "100");
        EXPECT_EQ(parser.GetMpd("1").representations.at("v").codecs, "hev1.1.6.L60");
    }
}

TEST(Sls, GivesTheProtectionOfASetToAllItsRepresentations)
{
    std::string const sls =
        Sls(1, R"(<ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011" value="cenc"/>)"
               R"(<ContentProtection schemeIdUri="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed">)"
               R"(<cenc:pssh>AAEAAg==</cenc:pssh><dashif:Laurl licenseType="groupLicense-1.0">a</dashif:Laurl>)"
               R"(<dashif:Laurl licenseType="license-1.0">https://b</dashif:Laurl></ContentProtection>)"
               R"(<Representation id="first" codecs="hvc1"/><Representation id="second"/>)");
    SlsParser parser;
    EXPECT_FALSE(Feed(parser, sls));
    EXPECT_TRUE(Feed(parser, sls));

    auto const mpd = parser.GetMpd("1");
    EXPECT_EQ(mpd.representations.at("second").codecs, "hvc1");
    for (auto const* const id : {"first", "second", "v"}) {
        EXPECT_EQ(mpd.representations.at(id).mediaType, "video");
        EXPECT_TRUE(mpd.isProtected.at(id));
        auto const [url, pssh, hasLicense] = mpd.contentProtections.at(id);
        EXPECT_EQ(url, "https://b");
        EXPECT_EQ(ToHex(FromText(pssh)), "00010002");
        EXPECT_TRUE(hasLicense);
    }
}

TEST(Sls, DoesNotMultiplyAHugeProtectionElement)
{
    std::string const sls = Sls(1, R"(<ContentProtection value="Widevine"><cenc:pssh>)" + std::string(40000, 'A') +
                                       "</cenc:pssh></ContentProtection>");
    SlsParser parser;
    Feed(parser, sls);
    ASSERT_TRUE(Feed(parser, sls));
    EXPECT_TRUE(parser.GetMpd("1").isProtected.at("v"));
    EXPECT_EQ(parser.GetMpd("1").contentProtections.at("v").pssh.size(), 0);
}

TEST(Sls, StartsAfreshWhenItHasCollectedTooMuch)
{
    LogCapture const log;
    SlsParser parser;
    Feed(parser, R"(<S-TSID><RS></RS><RS><LS tsi="1"></LS></RS></S-TSID>)" + Sls(1));
    EXPECT_FALSE(Feed(parser, Sls(1)));
    EXPECT_FALSE(Feed(parser, Sls(1)));
    EXPECT_TRUE(log.Contains("Cannot successfully extract SrcFlow block out."));
    EXPECT_THAT(parser.GetStsidRsVec("1"), SizeIs(1));

    for (size_t size = 0; size < SlsParser::MAX_SLS_SIZE; size += 50000)
        Feed(parser, std::string(50000, ' '));
    EXPECT_TRUE(Feed(parser, Sls(1)));
}

TEST(Sls, CutsElementsOfEveryForm)
{
    SlsParser const parser;
    std::vector<std::string> blocks;
    std::string text = R"(</R><R a="1"/><R b="2">x</R><R c="3"/><R d)";
    std::string block;
    for (size_t next = 0; parser.GetSubSet("R", text, block, next); text.erase(0, next))
        blocks.push_back(block);
    EXPECT_THAT(blocks, ElementsAre(R"( a="1"/>)", R"( b="2">x</R>)", R"( c="3"/>)"));
    EXPECT_EQ(block, " d");
}

class RouteServices : public testing::Test {
protected:
    RouteServices()
    {
        route.SubscribeProgramMap(maps);
        route.Subscribe(units.Listener());
        route.SetPidIpMap({{"a", "1"}, {"b", "2"}});
        maps.Take();
    }

    void Send(std::string const& key, Packets const& packets)
    {
        for (auto const& packet : packets)
            route.HandleService(key, "name", Datagram(packet), false);
    }

    Packets const media = LctPackets(5, MakeSegment(AacInit(), {{1, 2}}, 1).Whole());
    /// The segment after it: the same again would be a copy.
    Packets const later = LctPackets(5, MakeSegment(AacInit(), {{1, 2}}, 3001).Whole());
    Collector<ProgramMap> maps;
    Units units;
    RouteContainer route;
};

TEST_F(RouteServices, PassTheMediaOfEachOnceItIsDescribed)
{
    Send("a", media);
    Send("a", RoutePackets(5, {}));
    Send("a", media);
    EXPECT_EQ(maps.Count(), 0);
    EXPECT_THAT(units.Of(1, 5), SizeIs(1));

    Send("b", RoutePackets(5, {}, Sls(5, R"(<ContentProtection value="Widevine"/>)")));
    ASSERT_EQ(maps.Count(), 1);
    EXPECT_THAT(maps[0], ElementsAre(Key(1), Key(2)));

    Bytes repair = later[0];
    repair[0] = 0x10;
    Send("a", {repair, later[0]});
    Send("b", media); // protected, and no licence is offered
    EXPECT_EQ(units.Count(), 2);
    EXPECT_THAT(units.Of(1, 5), SizeIs(2));
}

TEST_F(RouteServices, ChangeOnlyWhereTheTableChanges)
{
    Send("a", RoutePackets(5, {}));
    Send("b", RoutePackets(5, {}));
    route.SetPidIpMap({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    Send("a", media);
    Send("b", media);
    EXPECT_EQ(units.Count(), 2);
    EXPECT_EQ(maps.Count(), 1);
    Send("c", RoutePackets(5, {}));
    route.SetPidIpMap({{"a", "1"}, {"c", "4"}}); // b goes, and c is another service
    Send("c", media);
    Send("c", RoutePackets(5, {}));
    EXPECT_THAT(maps.Items(), ElementsAre(ElementsAre(Key(1), Key(2)), ElementsAre(Key(1), Key(2), Key(3)),
                                          ElementsAre(Key(1), Key(4))));
    EXPECT_EQ(units.Count(), 2);
}

TEST_F(RouteServices, GiveUpOnASilentOneAfterFiftyRepeats)
{
    Send("a", Packets(2 + 49, RoutePackets(5, {})[0]));
    EXPECT_EQ(maps.Count(), 0);
    Send("a", RoutePackets(5, {}));
    ASSERT_EQ(maps.Count(), 1);
    EXPECT_THAT(maps[0], ElementsAre(Key(1)));
}

} // namespace
} // namespace Vyr::Test::Atsc3
