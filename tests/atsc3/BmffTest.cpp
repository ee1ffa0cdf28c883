/*
 * Feeds hand-built ISO BMFF segments to BmffContainer and checks the access units, times and log
 * lines that come back, then calls BmffParser and the static cutting helpers directly. The
 * Segments fixture sends bytes under service "7", and the container hands its units to a
 * collector. A segment is built as an init part, a fragment and the samples, so a test can resize,
 * cut or withhold one part. The collector keeps what is not taken, so tests that loop empty it
 * between rounds.
 */
#include "Fixtures.h"

#include <vyr/atsc3/bmff/BmffContainer.h>

#include <random>

namespace Vyr::Test::Atsc3 {
namespace {

// After 22 filler bytes comes the number of arrays, 4, each with its NAL type, a two-byte count
// and length-prefixed units. The PPS stands ahead of the VPS and SPS, which shows whether the
// container reorders them; the SEI message is not expected in the stream.
Bytes HevcInit()
{
    // A PPS, a VPS, two SPS and an SEI message
    return Init("vide", Box("hvcC", {Bytes(22), FromHex("04  22 0001 0002 4401  20 0001 0002 4001"
                                                        "21 0002 0003 4201aa 0003 4201bb  27 0001 0002 4e01")}));
}

class Segments : public testing::Test {
protected:
    Segments() { container.Subscribe(units.Listener()); }

    // Cuts the bytes into calls of at most pieceSize: 10 bytes with a pieceSize of 4 go as 4, 4
    // and 2. Empty input makes no call.
    void Send(ByteView bytes, unsigned stream = 1, size_t pieceSize = SIZE_MAX, uint64_t timeUs = 0)
    {
        for (size_t size; (size = std::min(pieceSize, bytes.size())) > 0; bytes = bytes.subspan(size))
            container.HandleMediaData("7", stream, ToSlice(bytes.first(size)), timeUs, {}, {}, false, false);
    }

    // The container is declared last and so destroyed first, while the collector that its listener
    // points to still exists.
    LogCapture log;
    Units units;
    BmffContainer container;
};

TEST_F(Segments, GiveTheirSamplesHoweverTheyAreCutAndWhateverTheySpell)
{
    std::vector<Bytes> const samples = {FromText("....mdat...."), MakeSegment({}, {{9}}, 5).Media(), {1}};
    Segment const plain = MakeSegment(AacInit(), samples, 9000);
    Segment large = plain;
    // The fragment ends with the 8-byte mdat header. It is swapped for the long form: a size of 1,
    // the type, then a 64-bit size that counts its own 16 header bytes.
    large.fragment.resize(large.fragment.size() - 8);
    Append(large.fragment, Join({Be(4, {1}), FromText("mdat"), Be(8, {16 + Join(samples).size()})}));
    Segment spelled = plain;
    // The free box puts the letters mdat ahead of the real header, so a search for the name
    // instead of a walk over box sizes would stop there.
    spelled.fragment = Join({Box("free", {FromText("mdat")}), spelled.fragment});

    for (auto const& segment : {plain, large, spelled}) {
        for (size_t pieceSize = 1; pieceSize <= segment.Media().size(); ++pieceSize) {
            Send(segment.init);
            Send(segment.Media(), 1, pieceSize);
            ASSERT_EQ(units.Data(), samples) << pieceSize;
            ASSERT_EQ(units.Take().back().dts.GetBase(), 15000);
        }
    }
    Send(plain.Media());
    EXPECT_EQ(units.Count(), 0) << "a fragment without its own ftyp";
}

TEST_F(Segments, CarryTheProgramNumberThatTheirServiceSpells)
{
    Segment const segment = MakeSegment(AacInit(), {{1}}, 1);
    // Leading blanks are skipped and digits are read up to the first other character, so "12a"
    // gives 12. A sign is not accepted, and TRUE and False read as 1 and 0.
    struct {
        char const* service;
        unsigned program;
    } const cases[] = {{"1004", 1004}, {"  12", 12}, {"12a", 12}, {"TRUE", 1}, {"False", 0},
                       {"-5", 0},      {"+5", 0},    {"", 0},     {"x1", 0}};
    for (auto const& [service, program] : cases) {
        container.HandleMediaData(service, 1, ToSlice(segment.Whole()), 0, {}, {}, false, false);
        auto const given = units.Take();
        ASSERT_EQ(given.size(), 1) << service;
        EXPECT_EQ(given.front().program, program) << service;
    }
}

TEST_F(Segments, PlaceTheirPiecesAndGiveUpOnesScatteredBeyondLimits)
{
    using Placement = BmffContainer::MediaPlacement_t;
    std::vector<Bytes> const samples = {Bytes(5, 1), Bytes(3, 2), Bytes(4, 3)};
    Segment const segment = MakeSegment(AacInit(), samples, 0);
    auto const put = [&](ByteView bytes, Placement const& placement, bool isMediaData = true) {
        container.HandleMediaData("7", 1, ToSlice(bytes), 0, {}, {}, false, isMediaData, placement);
    };
    auto const piece = [](Bytes const& sample, size_t offset, size_t size) {
        return ByteView(sample).subspan(offset, size);
    };

    // Out of order within the samples; the first sample loses its last byte; a doubled piece changes nothing.
    put(segment.init, {}, false);
    put(segment.fragment, {}, false);
    // Sample 1 has 3 bytes: its last two come first, then byte 0, twice. Sample 0 gets 4 of its 5
    // bytes and is dropped with a line, while 1 and 2 still come out. Number 7 matches no sample
    // of the run.
    put(piece(samples[1], 1, 2), {.kind = Placement::Kind_e::InSample, .offset = 1, .sample = 1});
    put(piece(samples[0], 0, 4), {.kind = Placement::Kind_e::InSample, .sample = 0});
    put(piece(samples[1], 0, 1), {.kind = Placement::Kind_e::InSample, .sample = 1});
    put(piece(samples[1], 0, 1), {.kind = Placement::Kind_e::InSample, .sample = 1});
    put(samples[2], {.kind = Placement::Kind_e::InSample, .sample = 2});
    put(samples[2], {.kind = Placement::Kind_e::InSample, .sample = 7});
    EXPECT_EQ(units.Data(), (std::vector{samples[1], samples[2]}));
    EXPECT_EQ(log.Count("Program 7 stream 1: Drop sample 0, which lost bytes."), 1);

    // Media data whose movie fragment was lost
    put(segment.init, {}, false);
    put(samples[2], {.kind = Placement::Kind_e::InSample, .sample = 2});
    put(segment.init, {}, false);
    EXPECT_EQ(log.Count("Program 7 stream 1: Drop the segment, whose boxes did not come."), 1);

    // Single bytes apart from each other, ahead of the boxes and after them
    Segment const large = MakeSegment(AacInit(), {Bytes(2 * BmffContainer::MAX_MEDIA_PIECES + 2)}, 0);
    for (bool const isEarly : {true, false}) {
        units.Take();
        put(large.init, {}, false);
        if (!isEarly)
            put(large.fragment, {}, false);
        for (uint32_t i = 0; i <= BmffContainer::MAX_MEDIA_PIECES; ++i)
            put(Bytes(1), {.kind = Placement::Kind_e::InSample, .offset = 2 * i, .sample = 0});
        if (isEarly)
            put(large.fragment, {}, false);
        EXPECT_EQ(log.Count("Program 7 stream 1: Drop the segment, whose media data comes in too many pieces."),
                  isEarly ? 1 : 2);
        // A whole segment after the refused one yields its three samples: giving up costs that
        // segment alone.
        Send(segment.Whole());
        Send(segment.init);
        EXPECT_EQ(units.Data(), samples);
    }
}

TEST_F(Segments, AreTimedByTheirOwnTrackAlone)
{
    Bytes const sidx = Box("sidx", {Be(4, {0, 1, 1000, 0, 0, 0})});
    // With a decode time of 0, timeUs gives the presentation time and the decoding time is worked
    // back from it: an offset of 50,050 is 4504.5 ticks, and 337,867,045,110,000 less that is
    // rounded up to 337,867,045,105,496. A sidx or hint timescale of 1000 does not displace the
    // track's 45000, so 100 becomes 200; if the track's is 0, the sidx one serves and 100 becomes
    // 9000.
    struct {
        Bytes init;
        uint64_t decodeTime;
        int32_t offset;
        uint64_t timeUs;
        uint64_t dts;
        uint64_t pts;
    } const cases[] = {
        {AacInit(), 9000, -3000, 0, 9000, 6000},
        {AacInit(), 1000, -3000, 0, 1000, Pcr::BASE_RANGE - 2000},
        {AacInit(1'000'000), 1'593'730'458'320'000, 100, 0, 143'435'741'248'800, 143'435'741'248'809},
        {AacInit(1'000'000), 0, 0, 3'754'078'279'000'000, 337'867'045'110'000, 337'867'045'110'000},
        {AacInit(1'000'000), 0, 50'050, 3'754'078'279'000'000, 337'867'045'105'496, 337'867'045'110'000}, // half up
        {AacInit(1'000'000), 0, -20'000, 3'754'078'279'000'000, 337'867'045'111'800, 337'867'045'110'000},
        {Join({AacInit(45000), sidx}), 100, 0, 0, 200, 200},
        {Join({AacInit(45000), TrackBoxes("hint", 1000)}), 100, 0, 0, 200, 200},
        {Join({AacInit(0), sidx}), 100, 0, 0, 9000, 9000},
        {AacInit(0), 100, 5, 0, 0, 0},
    };
    for (auto const& [init, decodeTime, offset, timeUs, dts, pts] : cases) {
        Send(MakeSegment(init, {{1}}, decodeTime, offset).Whole(), 1, SIZE_MAX, timeUs);
        Unit const unit = units.Take().at(0);
        EXPECT_EQ(unit.dts.GetBase(), dts % Pcr::BASE_RANGE) << dts;
        EXPECT_EQ(unit.pts.GetBase(), pts % Pcr::BASE_RANGE) << pts;
    }

    // An empty moof gives stream 2 no run, so its mdat byte must not be cut by the run left from
    // stream 1.
    Send(Join({AacInit(), Box("moof"), Box("mdat", {{1}})}), 2);
    EXPECT_EQ(units.Count(), 0) << "the run of another stream";
}

TEST_F(Segments, WithoutTimesGoOnWhereALostOneWouldHaveEnded)
{
    Bytes cut = MakeSegment(AacInit(), {{1}, {2}, {3}}, 30000).Whole();
    // Removes samples 2 and 3, one byte each. The run still tells when they would have ended:
    // 30000 + 3 * 3000 = 39000, where the next segment, having no time of its own, goes on.
    cut.resize(cut.size() - 2);
    Send(cut);
    Send(MakeSegment(AacInit(), {{4}}, 0).Whole());
    ASSERT_EQ(units.Count(), 2);
    EXPECT_EQ(units[1].dts.GetBase(), 39000);
}

TEST_F(Segments, OfHevcBecomeAByteStreamThatCanBeJoined)
{
    std::string const sets = "00000001 4001 00000001 4201bb";
    std::string const all = "00000001 4001 00000001 4201aa 00000001 4201bb 00000001 4401";
    // An intra picture gets the delimiter 460110 and the stored sets, which go behind a delimiter
    // it already has; a parameter set in the sample keeps them out. Flags of 1 << 24 say that the
    // sample depends on others and yield delimiter 460150 without sets. A length that runs past
    // the end, or a sample too short to hold one, leaves those bytes as they are.
    struct {
        char const* sample;
        uint32_t flags;
        std::string unit;
    } const cases[] = {
        {"00000002 2601", 0, "00000001 460110" + all + "00000001 2601"},
        {"00000002 2601", 2 << 24, "00000001 460110" + all + "00000001 2601"},
        {"00000002 0201", 1 << 24, "00000001 460150 00000001 0201"},
        {"00000002 0201", 3 << 24, "00000001 0201"},
        {"00000002 4001 00000003 4201bb", 0, sets},
        {"00000003 460110 00000002 2601", 0, "00000001 460110" + all + "00000001 2601"},
        {"00000003 460110 00000002 4201 00000002 2601", 0, "00000001 460110 00000001 4201 00000001 2601"},
        {"00000003 460150 00000002 0201 ffffffff 00", 0, "00000001 460150 00000001 0201 ffffffff 00"},
        {"0000", 0, "0000"},
    };
    for (auto const& [hex, flags, unit] : cases) {
        Bytes const sample = FromHex(hex);
        // Flags 0x600 announce a size and a flags word for the single sample.
        Bytes const run = Box("trun", {Be(4, {0x600, 1, sample.size(), flags})});
        Send(Join({HevcInit(), Box("moof", {Box("traf", {run})}), Box("mdat", {sample})}));
        EXPECT_EQ(ToHex(units.Take().at(0).data), ToHex(FromHex(unit))) << hex;
    }
}

TEST_F(Segments, OfAc4BecomeSyncFrames)
{
    // After ac40 come 16 bits of size, where ffff means that 24 more bits hold it. So 65534 is the
    // last short form, 65535 needs the long one, and 300000 is written 0493e0.
    for (auto const& [size, header] :
         {std::pair(1, "ac400001"), {65534, "ac40fffe"}, {65535, "ac40ffff00ffff"}, {300000, "ac40ffff0493e0"}}) {
        Bytes const frame = RandomBytes(size);
        Send(MakeSegment(Init("soun", AudioEntry("ac-4")), {frame}, 1).Whole());
        EXPECT_TRUE(units.Take().at(0).data == Join({FromHex(header), frame})) << size;
    }
}

TEST_F(Segments, WhoseEarlySamplesAreFollowedByMoreStartOver)
{
    std::vector<bool> notices;
    container.SubscribeOoodMode([&](unsigned, unsigned, bool isOn) { notices.push_back(isOn); });
    auto const sendSample = [&](Bytes const& data) {
        container.HandleMediaData("7", 1, ToSlice(data), 0, {}, {}, false, true);
    };
    Segment const segment = MakeSegment(AacInit(), {{1, 2}}, 1);

    Send(segment.init);
    // Data ahead of its movie fragment turns out-of-order mode on. When more media data follows
    // the fragment, the early bytes are dropped, the mode goes off and the sample is read from the
    // new bytes.
    sendSample(FromText("mdat"));
    Send(segment.fragment);
    sendSample({1, 2});
    EXPECT_THAT(units.Data(), ElementsAre(Bytes{1, 2}));
    EXPECT_THAT(notices, ElementsAre(true, false));
    EXPECT_TRUE(log.Contains("Program 7 stream 1: Drop the data from out-of-order delivery"));
}

TEST_F(Segments, GetThroughAfterAnyAbuse)
{
    // The boxes agree with the 6-byte sample: 4 clear and 2 protected bytes. The saiz entry 0x10
    // covers 8 bytes of IV, 2 of subsample count and 6 of subsample sizes.
    Bytes const protection = Join({Box("tenc", {FromHex("00000000 0000 01 08"), Bytes(16)}),
                                   Box("saiz", {FromHex("00000000 00 00000001 10")}),
                                   Box("senc", {Be(4, {2, 1}), Bytes(8), FromHex("0001 0004 00000002")}),
                                   Box("sidx", {Bytes(24)}), Box("pssh", {Bytes(24)})});
    Bytes const good = MakeSegment(Join({HevcInit(), protection}), {FromHex("00000002 2601")}, 1).Whole();
    // The fixed seed repeats the same damage in each run, so a failing round can be found again.
    std::mt19937 random(1);
    for (unsigned round = 0; round < 3000; ++round) {
        Bytes bad = good;
        for (int i = 0; i < 4; ++i)
            bad[random() % bad.size()] = std::array<unsigned, 4>{0, 1, 0xFF, round}[random() % 4];
        Send(bad, round, 24 + random() % 400);
    }
    Send(Join({Ftyp(), Bytes(2 * BmffContainer::MAX_BOX_SIZE)}), 1, 1400);
    units.Take();
    Send(MakeSegment(AacInit(), {Bytes(BmffContainer::MAX_AU_SIZE + 1), {1}}, 1).Whole(), 1, 60000);
    EXPECT_EQ(units.Count(), 0);

    Send(good, 5000);
    EXPECT_THAT(units.Of(7, 5000), SizeIs(1));
}

TEST(BmffParsing, KnowsTheLegalBrands)
{
    BmffParser parser;
    EXPECT_FALSE(parser.ParseFtypBox(ToSlice(Ftyp(""))));
    EXPECT_FALSE(parser.ParseFtypBox(ToSlice(Ftyp("iso1"))));
    EXPECT_TRUE(parser.ParseFtypBox(ToSlice(Ftyp("iso1dashlmsg"))));
    EXPECT_THAT(BmffContainer::TranslateCompatibleBrand(parser.GetFileCompatibleBrands()), ElementsAre(0, 6, 10));
}

TEST(BmffParsing, ReadsEncryptedAudio)
{
    Bytes const keyId = RandomBytes(16);
    Bytes const senc = Box("senc", {Be(4, {2, 1}), FromHex("0102030405060708 0001 0004 00000010")});
    // The seig entry and the tenc box disagree: IV size 8 with keyId against IV size 16 with a
    // zero key ID. The entry has to win, since 16-byte IVs would swallow the subsample table of
    // senc. The second senc claims 0xFFFFFFFF samples in 32 bytes and must add none.
    ByteSlice const boxes = ToSlice(Join({
        Init("soun", AudioEntry("enca", Box("sinf", {Box("frma", {FromText("ac-4")}), Box("schm", {Bytes(40)})}))),
        Box("sgpd", {Be(4, {1 << 24}), FromText("seig"), Be(4, {20, 1}), FromHex("0000 01 08"), keyId}),
        Box("sbgp", {Bytes(4), FromText("seig"), Be(4, {1, 1, 0x10001})}),
        senc,
        Box("senc", {Be(4, {2, 0xFFFFFFFF}), Bytes(32)}),
        Box("tenc", {FromHex("00000000 0000 01 10"), Bytes(16)}),
    }));

    BmffParser parser;
    EXPECT_TRUE(parser.ParseSeigBox(boxes) && parser.ParseTencBox(boxes) && parser.ParseMoovBox(boxes));
    EXPECT_EQ(parser.GetCodecType(), BmffParser::CodecType_e::Ac4);
    EXPECT_EQ(parser.GetAudioSampleRate(), 48000);
    EXPECT_EQ(parser.GetChannelCount(), 2);
    EXPECT_EQ(parser.GetSubsampleKeyId(), keyId);
    ASSERT_THAT(parser.GetSencSampleVec(), SizeIs(1));
    EXPECT_EQ(ToHex(parser.GetSencSampleVec()[0].iv), "01020304050607080000000000000000");
    EXPECT_EQ(parser.GetSencSampleVec()[0].subsamples.at(0).protectedBytes, 16);
}

TEST(BmffParsing, EndsABoxAtAChildThatRunsPastIt)
{
    // The first traf ends at this box, whose size exceeds it, so decode time 5 and the run behind
    // it are passed over. Reading goes on at the second traf, which gives 9 and the sizes 7 and 8.
    Bytes const greedy = Join({Be(4, {BmffContainer::MAX_BOX_SIZE}), FromText("trun"), Be(4, {0x200, 0xFFFFFFFF})});
    auto const decodeTime = [](uint32_t time) { return Box("tfdt", {Be(4, {0, time})}); };
    Bytes const run = Box("trun", {Be(4, {0x200, 2, 7, 8})});
    Bytes const fragment = Box("moof", {Box("traf", {greedy, decodeTime(5), run}), Box("traf", {decodeTime(9), run})});
    BmffParser parser;
    EXPECT_TRUE(parser.ParseMoofBox(ToSlice(Join({fragment, Box("mdat", {Bytes(15)})}))));
    ASSERT_THAT(parser.GetTrunSampleVec(), SizeIs(2));
    EXPECT_EQ(parser.GetTrunSampleVec()[1].size, 8);
    EXPECT_EQ(parser.GetMediaDecodeTime(), 9);

    // 100,000 moov headers, each enclosing the rest, written in one pass.
    Bytes const leaf = Box("hvcC", {Bytes(23)});
    Bytes deep;
    for (uint32_t depth = 100'000; depth > 0; --depth) {
        // Each size covers all that follows: with the 31-byte leaf the outermost is 800,031 and
        // the innermost 39. A reader that called itself once per header would go 100,000 calls
        // deep.
        Bytes const header = Join({Be(4, {8 * depth + static_cast<uint32_t>(leaf.size())}), FromText("moov")});
        deep.insert(deep.end(), header.begin(), header.end());
    }
    deep.insert(deep.end(), leaf.begin(), leaf.end());
    EXPECT_TRUE(parser.ParseMoovBox(ToSlice(deep)));
    EXPECT_EQ(parser.GetCodecType(), BmffParser::CodecType_e::None) << "deeper than any box that is read";
}

TEST(BmffParsing, CutsRangesThatFit)
{
    LogCapture const log;
    ByteSlice const data = HexSlice("00112233");
    EXPECT_EQ(ToHex(BmffContainer::CutMediaBuffFromMixBuff(data, 1, 3)), "112233");
    EXPECT_EQ(ToHex(BmffContainer::ConstructBoxBuffFromMixBuff(data, 1, 2)), "0033");
    // 2 + SIZE_MAX wraps round to 1, so a check that adds offset and size would let this range
    // pass.
    EXPECT_THAT(BmffContainer::CutMediaBuffFromMixBuff(data, 2, SIZE_MAX), IsEmpty());
    EXPECT_THAT(BmffContainer::ConstructBoxBuffFromMixBuff(data, 1, 3), IsEmpty());
    EXPECT_EQ(log.Count("cann't cut"), 2);
}

} // namespace
} // namespace Vyr::Test::Atsc3
