/*
 * Drives audio defragmenters and extractors with hand-made frames, recorded broadcasts and
 * deliberately damaged streams, and checks the units, times, stream infos, bitrates and log lines
 * that come out. A chain built by AudioChain passes data from Feed through the defragmenter and
 * the extractor into its collectors, which the expectations then read. A frame found by its sync
 * word is at first held back until a following header confirms it, so tests feed something after
 * it or call Drain before they count. The damage tests run the intact stream first and use its
 * units and times as the reference. A LogCapture has to exist before the feeding whose lines it is
 * to count.
 */
#include "es/audio/AudioChain.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/TsPlayback.h"
#include "support/Witness.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/aac/Loas.h>
#include <vyr/es/aac/RawAac.h>
#include <vyr/es/audio/Ac4.h>
#include <vyr/es/audio/Eac3.h>
#include <vyr/es/audio/Mpeg2Audio.h>
#include <vyr/es/audio/Smpte302.h>
#include <vyr/es/core/SyncWordDefragmenter.h>
#include <vyr/foundation/bits/FieldWriter.h>
#include <vyr/foundation/plugin/Plugin.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <gmock/gmock.h>

#include <set>

namespace Vyr::Test {
namespace {

using namespace testing;
using enum AudioCodecInfo_t::ChannelConfig_e;

// These four are function pointers, not chains: each call builds a fresh chain with empty
// collectors, so tables can list them and no state passes from one case to the next.
constexpr auto MPEG = AudioChain::Of<Mpeg2AudioDefragmenter, Mpeg2AudioDataExtractor>;
constexpr auto EAC3 = AudioChain::Of<Eac3Defragmenter, Eac3DataExtractor>;
constexpr auto AC4 = AudioChain::Of<Ac4Defragmenter, Ac4DataExtractor>;
constexpr auto SMPTE302 = AudioChain::Of<Smpte302Defragmenter, Smpte302DataExtractor>;

/// A header, and zeros up to `size`.
Bytes Frame(std::string_view header, size_t size)
{
    // The size given here has to agree with the length that the header encodes, since nothing
    // adjusts the header. A size below the header's own length would cut the header.
    auto frame = FromHex(header);
    frame.resize(size);
    return frame;
}

/// Six blocks of 3/2 at 48 kHz.
Bytes Eac3(unsigned strmtyp, size_t size, uint16_t chanmap = 0)
{
    // The fields must be written in bitstream order, since the parser finds each one by its bit
    // position. The type, substream and size fields fill exactly one 16-bit word after the sync
    // word.
    FieldWriter writer;
    writer.U16(0x0B77);
    writer.Bits(strmtyp, 2);
    writer.Bits(0, 3); // substreamid
    // The field holds the count of 16-bit words less one, so the size must be even: 100 bytes give
    // 49, and the largest size used here, 4096, gives 2047, the most that 11 bits hold.
    writer.Bits(size / 2 - 1, 11);
    writer.U8(0b00'11'111'1); // fscod, numblkscod, acmod, lfeon
    writer.Bits(16, 5);       // bsid
    writer.Bits(31, 5);       // dialnorm
    writer.Bits(0x1FF, 9);    // compre, compr
    writer.Flag(chanmap != 0);
    // Written even when the flag before it is clear. The map is zero then, and so is the filling
    // of the frame, so the bytes come out the same.
    writer.U16(chanmap);
    return Frame(ToHex(writer.View()), size);
}

TEST(SyncWord, AFalseStartCostsNoFrame)
{
    // Each whole frame's header announces exactly the size beside it: ADTS 0x02 and the top three
    // bits of 0x9F give 2 * 8 + 4 = 20, LOAS 8191 + 3 = 8194, MPEG layer II 144 * 384000 / 48000 =
    // 1152, AC-4 4 + 0x0100 = 260. The false starts are cut-off sync words, or headers with a
    // field or a length that makes no usable frame.
    struct {
        std::unique_ptr<AudioChain> (*makeChain)();
        Bytes frame;
        std::vector<char const*> falseStarts;
    } const cases[] = {
        {AudioChain::Of<AdtsDefragmenter, AdtsDataExtractor>,
         Frame("FFF1 4C80 029F FC E0", 20),
         {"FF", "FF00", "FFF1 4C80 00FF FC", "FFF1 4C80 001F FC00", "FFF1 7080 029F FC00"}}, // lengths 7, 0; 7350 Hz
        {AudioChain::Of<LoasDefragmenter, LoasDataExtractor>, Frame("56FFFF 80", 8194), {"56", "5600", "56E000"}},
        {MPEG, Frame("FFFD E400", 1152), {"FF", "FFFD 0400", "FFFD F400", "FFFD EC00", "FFF9 E400", "FFE3 1400"}},
        {EAC3, Eac3(0, 100), {"0B", "0B77 0000 3F80", "0B77 0002 3F80", "0B77 0000 2640"}},
        {AC4, Frame("AC40 0100", 260), {"AC", "AC42", "AC40 0000", "AC41 FFFF FFFFFF"}},
    };
    LogCapture const log;
    for (auto const& [makeChain, frame, falseStarts] : cases) {
        for (auto const* falseStart : falseStarts) {
            // Pieces of one byte split every header across fragments, so the parser has to resume
            // in the middle of it; SIZE_MAX delivers each payload as one fragment.
            for (size_t pieceSize : {size_t{1}, SIZE_MAX}) {
                SCOPED_TRACE(falseStart);
                auto const chain = makeChain();
                // Two good frames come first, so that the false start meets a defragmenter already
                // in step. The false start has no PTS of its own, and the frame behind it must
                // still get 3.
                chain->Feed(frame, Pts(1), pieceSize);
                chain->Feed(frame, Pts(2), pieceSize);
                chain->Feed(FromHex(falseStart), {}, pieceSize);
                chain->Feed(frame, Pts(3), pieceSize);
                chain->defragmenter->Drain();
                EXPECT_TRUE(chain->Payloads() == std::vector(3, frame));
                EXPECT_THAT(chain->Times(), ElementsAre(1, 2, 3));
            }
        }
    }
    // Byte 0x26 of the false start "0B77 0000 2640" holds sample rate code 0 and size code 38, one
    // past the last valid AC-3 code, 37. The count of two is one for each piece size, as it is for
    // the AC-4 line below, which comes from the 24-bit length 0xFFFFFF.
    EXPECT_EQ(log.Count("Invalid frame size: 0 38"), 2U);
    EXPECT_EQ(log.Count("Ac4Defragmenter: Frame too large."), 2U);
    EXPECT_TRUE(log.Contains("Ac4Defragmenter: Seeking Sync Word 0x40 or 0x41."));
}

TEST(SyncWord, TheOnlyFrameOfAStreamComesOutAtDrainIfItsPesPacketBeganWithIt)
{
    std::pair<std::unique_ptr<AudioChain> (*)(), Bytes> const cases[] = {
        {MPEG, Frame("FFFD E400", 1152)}, {EAC3, Eac3(0, 100)}, {AC4, Frame("AC40 0100", 260)}};
    for (auto const& [makeChain, frame] : cases) {
        auto const chain = makeChain();
        chain->Feed(frame, Pts(7));
        // The frame is complete, but no second header has followed to confirm it, so it must still
        // be held back here.
        EXPECT_EQ(chain->units.Count(), 0U);
        chain->defragmenter->Drain();
        EXPECT_TRUE(chain->Payloads() == std::vector({frame}));
        EXPECT_THAT(chain->Times(), ElementsAre(7));

        auto const late = makeChain(); // as a false header in foreign data may be
        // Three zero bytes move the frame away from the start of its PES packet. Drain then has
        // neither a following header nor the packet's start to vouch for it, and drops it.
        late->Feed(Join({Bytes(3), frame}), Pts(7));
        late->defragmenter->Drain();
        EXPECT_EQ(late->units.Count(), 0U);
    }
}

TEST(SyncWord, APtsThatArrivesInsideAFrameGoesToTheNextOne)
{
    // Each frame is 1152 samples at 48 kHz, which is 24 ms or 2160 ticks of the 90 kHz clock.
    auto const frame = Frame("FFFD E400", 1152);
    auto const chain = MPEG();
    chain->Feed(frame);
    chain->Feed(ByteView(frame).first(2));
    // The second frame began two bytes before this packet, so it stays without a time and the
    // third takes the PTS. The fourth wraps round: MAX_BASE + 2160 is 2159, because the step from
    // MAX_BASE to 0 uses up one tick.
    chain->Feed(Join({ToBytes(ByteView(frame).subspan(2)), frame, frame}), Pts(Pcr::MAX_BASE));
    EXPECT_THAT(chain->Times(), ElementsAre(-1, -1, Pcr::MAX_BASE, 2159));
}

/// Frames of the sync word 0xAC40 and a 16-bit length, which count the bytes that their headers announce.
class AnnouncingDefragmenter : public SyncWordDefragmenter {
public:
    AnnouncingDefragmenter() : SyncWordDefragmenter({0xAC40, 0xFFFF, {0xFF, 0xFF}}) {}

    // Grows each time OnHeader reads a length, also for a header that is read again or whose frame
    // never comes out. That makes it a measure of the work spent on headers, which timing could
    // not give reliably.
    uint64_t announced = 0;
    std::vector<size_t> sizes;

protected:
    std::optional<size_t> OnHeader(ByteSlice const& header) override
    {
        // The length lies in bytes 2 and 3, so a shorter header gives no answer yet; reading on
        // would go past its end.
        if (header.size() < 4)
            return std::nullopt;
        // The announced length leaves out the four header bytes: 0x03E4 is 996 and gives a frame
        // of 1000.
        size_t const length = 4 + LoadBe16(&header[2]);
        announced += length;
        return length;
    }

    void OnFrame(ByteSlice const& frame) override { sizes.push_back(frame.size()); }
};

TEST(SyncWord, HeadersAtEveryFewBytesCostLinearWork)
{
    // A header every four bytes, each announcing 64 KiB that ends on no sync word.
    Bytes hostile;
    // The length 0xFEFF makes 65279 + 4 = 65283 bytes, which is 3 more than a multiple of 4. The
    // announced end therefore falls on the last byte of another header and not on a sync word, so
    // no such frame is confirmed by what follows it.
    for (int i = 0; i < 65'536; ++i)
        hostile.insert(hostile.end(), {0xAC, 0x40, 0xFE, 0xFF});
    Bytes clean;
    for (int i = 0; i < 600; ++i) {
        auto const frame = Frame("AC40 03E4", 1000);
        clean.insert(clean.end(), frame.begin(), frame.end());
    }
    for (size_t pieceSize : {size_t{184}, SIZE_MAX}) {
        AnnouncingDefragmenter defragmenter;
        FeedPes(defragmenter, hostile, {}, pieceSize);
        FeedPes(defragmenter, clean, {}, pieceSize);
        // The streams hold 262144 and 600000 bytes, so the limit is about 6.9 million. Taking up
        // all 65536 headers in full would announce about 4.3 billion.
        EXPECT_LT(defragmenter.announced, 8 * (hostile.size() + clean.size()));
        // What the last hostile headers announce covers fewer than 66 of the clean frames.
        EXPECT_GE(defragmenter.sizes.size(), 534u);
        // Every frame that came out must be a clean one; a single hostile frame would add a size
        // of 65283.
        EXPECT_EQ(std::ranges::count(defragmenter.sizes, 1000), defragmenter.sizes.size());
    }
}

TEST(Mpeg2Audio, LayerOneIsPaddedByAFourByteSlot)
{
    auto const chain = MPEG();
    // Both headers state 32 kbit/s at 32 kHz, which is 12 slots of four bytes, or 48. The second
    // has the padding bit set (0x1A instead of 0x18), which adds a slot and makes 52.
    chain->Feed(Join({Frame("FFFF 1880", 48), Frame("FFFF 1A80", 52)}));
    EXPECT_THAT(chain->Sizes(), ElementsAre(48, 52));
    EXPECT_THAT(chain->SampleCounts(), Each(384));
    EXPECT_EQ(chain->infos[0].channelConfig, DualMono);
    EXPECT_EQ(chain->infos[0].mpegLayer, AudioCodecInfo_t::MpegLayer_e::Mpeg1Layer1);
}

TEST(Mpeg2Audio, ResetDropsThePartialFrameAndTheTimeline)
{
    auto const frame = Frame("FFFD E400", 1152);
    auto const chain = MPEG();
    // The chain holds its defragmenter by the base type. The cast is valid only because MPEG()
    // made exactly this class.
    auto& defragmenter = static_cast<Mpeg2AudioDefragmenter&>(*chain->defragmenter);
    chain->Feed(frame, Pts(0));
    // With false the timeline goes on, so the next frame, fed without a PTS, is due at 0 + 2160.
    defragmenter.Reset(false);
    chain->Feed(Join({frame, Frame("FFFD E400", 100)}));
    // With true the timeline goes too. The 100 bytes of the frame just begun must not be joined to
    // the next one, which comes out whole and without a time.
    defragmenter.Reset(true);
    chain->Feed(frame);
    EXPECT_TRUE(chain->Payloads() == std::vector(3, frame));
    EXPECT_THAT(chain->Times(), ElementsAre(0, 2160, -1));
}

TEST(Eac3, DependentFramesJoinTheirSliceAndWidenTheLayout)
{
    // In the channel map 0x1A00 names the side pair and a rear pair, which makes four rear
    // channels with the 3/2 base; 0x0100 names one centre surround, which makes three. A dependent
    // frame without a map leaves the layout as it is, and a frame of type 2 starts a slice of its
    // own.
    std::vector const slices = {Join({Eac3(0, 200), Eac3(1, 100, 0x1A00)}),
                                Join({Eac3(0, 200), Eac3(1, 60, 0x0100), Eac3(1, 40)}),
                                Join({Eac3(0, 200), Eac3(1, 100)}), Eac3(2, 300)};
    auto const chain = EAC3();
    chain->Feed(Eac3(1, 100)); // the end of a slice that began before the stream did
    // The last independent frame is there only to end the slice before it. It stays pending, as
    // nothing follows it, so four units come out and not five. Pieces of seven bytes make the
    // fragment borders fall inside headers and frames.
    chain->Feed(Join({Join(slices), Eac3(0, 200)}), Pts(0), 7);

    EXPECT_EQ(chain->Payloads(), slices);
    // Six blocks of 256 samples are 1536 samples, or 32 ms at 48 kHz, hence steps of 2880 ticks.
    // Dependent frames add bytes to a slice but no duration.
    EXPECT_THAT(chain->Times(), ElementsAre(0, 2880, 5760, 8640));
    EXPECT_THAT(chain->Map([](auto const& unit) { return unit.GetCodecInfo().channelConfig; }),
                ElementsAre(Front3Rear4, Front3Rear3, Front3Rear2, Front3Rear2));

    Eac3TimeSlice const slice(chain->units[1]);
    // The second slice is made of 200, 60 and 40 bytes, so its frames begin at 0, 200 and 260.
    EXPECT_THAT(slice.Clone().GetFrameOffsets(), ElementsAre(0, 200, 260));
    EXPECT_EQ(slice.GetFrame(1).GetSize(), 60U);
    // 200 bytes are 1600 bits in 32 ms, which is 50000 bit/s. The dependent frames of the slice do
    // not count here.
    EXPECT_EQ(slice.GetFrame(0).GetNominalBitrate(), 50000U);
}

TEST(Eac3, AnOverlongSliceKeepsItsCompleteFramesAndAnInvalidOneBreaksTheTimeline)
{
    LogCapture const log;
    auto const chain = EAC3();
    // Byte 0xDF has sample rate code 3, which moves the rate into the next two bits: 1 there means
    // half of 44.1 kHz. In 0xFF those two bits are 3, a reserved value, so that frame is invalid.
    auto const reducedRate = Frame("0B77 0031 DF80", 100);
    auto const reservedRate = Frame("0B77 0031 FF80", 100);
    chain->Feed(Join({Eac3(0, 4096), Eac3(1, 4096), Eac3(1, 100), reducedRate, reservedRate, Eac3(0, 100)}), Pts(0));
    // A byte that cannot begin a dependent frame is enough to end the last slice, so no Drain is
    // needed.
    chain->Feed(Bytes{0});

    // The first two frames fill 8192 bytes and the third would go beyond the limit, so it is
    // dropped alone. The invalid frame gives no unit and ends the timeline, which is why the last
    // slice has no time.
    EXPECT_THAT(chain->Sizes(), ElementsAre(8192, 100, 100));
    EXPECT_THAT(chain->Times(), ElementsAre(0, 2880, -1));
    EXPECT_EQ(chain->infos[1].sampleRate, 22050U);
    EXPECT_THAT(log.Lines(), ElementsAre("Eac3Defragmenter: Frame too large.", "EAC3 Defragmenter: Invalid frame."));
}

TEST(Eac3, ASliceFromTheHostIsReadWithinItsBytes)
{
    LogCapture const log;
    auto const data = ToSlice(Join({Eac3(0, 100), Frame("0B77 0000 2640", 50)}));
    // With no offsets given, the slice finds them by walking from header to header. The walk stops
    // at the second frame, whose size code is invalid, but its start at 100 is still listed.
    EXPECT_THAT(Eac3TimeSlice(data, {}, Pcr()).GetFrameOffsets(), ElementsAre(0, 100));

    // The data is 150 bytes long. Frame 0 would end at 900 and is cut to 150, frame 1 would begin
    // behind the data and is empty, and index 3 has no offset at all and is empty too.
    Eac3TimeSlice const wild(data, {0, 900, 20}, Pcr());
    EXPECT_EQ(wild.GetFrame(0).GetSize(), 150U);
    EXPECT_EQ(wild.GetFrame(1).GetSize(), 0U);
    EXPECT_EQ(wild.GetFrame(3).GetSize(), 0U);

    auto const chain = EAC3();
    chain->extractor->PutAu(Eac3TimeSlice({}, {}, Pcr()));
    EXPECT_TRUE(log.Contains("received empty time slice"));
    EXPECT_EQ(chain->units.Count(), 0U);
}

TEST(Ac4, FramesOfEveryHeaderFormAreAnalysed)
{
    // Tables of contents: 25 Hz with wait frames; 2048 samples at 44.1 kHz; a reserved rate; 59.94 Hz.
    std::vector const frames = {Frame("AC40 0100 801B 24", 260), Frame("AC41 0100 8023 40", 262),
                                Frame("AC40 FFFF 000100 8037 C0", 263), Frame("AC41 FFFF 011170 8006 00", 70009)};
    LogCapture const log;
    auto const chain = AC4();
    chain->Feed(Join(frames), Pts(5), 3);

    EXPECT_TRUE(chain->Payloads() == frames);
    // Only the frame that the PTS belongs to gets a time; unlike the MPEG and E-AC-3 chains, this
    // one does not count on from it.
    EXPECT_THAT(chain->Times(), ElementsAre(5, -1, -1, -1));
    // 48000 / 25 is 1920, and 59.94 Hz gives 800.8, of which this frame has 800. The frame with
    // the reserved rate fails its analysis but still goes out, with the same 2048 samples as the
    // frame before it and without a new info.
    EXPECT_THAT(chain->SampleCounts(), ElementsAre(1920, 2048, 2048, 800));
    EXPECT_THAT(chain->infos.Items(), ElementsAre(AudioCodecInfo_t{.sampleRate = 48000, .ac4FrameRateIndex = 4},
                                                  AudioCodecInfo_t{.sampleRate = 44100, .ac4FrameRateIndex = 1},
                                                  AudioCodecInfo_t{.sampleRate = 48000, .ac4FrameRateIndex = 10}));
    EXPECT_THAT(log.Lines(), ElementsAre(EndsWith("Failed to analyze this access unit.")));
}

/// The AC-4 frames of a broadcast segment, each wrapped as a sync frame.
std::vector<Bytes> Ac4SyncFrames(std::string const& track)
{
    // The init segment has to come first to make a playable file. The packet positions that
    // Ffprobe reports count from the start of this joined file, so they can be used to cut it
    // directly.
    auto const file = Join({ReadFile(CapturePath(track + "init.mp4")), ReadFile(CapturePath(track + "796069160.m4s"))});
    TempDir const directory;
    std::vector<Bytes> frames;
    for (auto const& sample : Ffprobe(directory.Write("track.mp4", file), "packet=pos,size")) {
        auto const raw = ByteView(file).subspan(std::stoul(sample.at("pos")), std::stoul(sample.at("size")));
        FieldWriter frame;
        frame.U16(0xAC40);
        // The 16-bit form holds only for samples below 0xFFFF bytes, since that value announces a
        // 24-bit length instead.
        frame.U16(raw.size());
        frame.Bytes(raw);
        frames.push_back(ToBytes(frame.View()));
    }
    return frames;
}

TEST(Ac4, BroadcastFramesAddUpToTheirSegmentsDuration)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    for (std::string const track : {"atsc3-route/a0-a02_2-", "atsc3-route/a1-a13_3-"}) {
        auto const chain = AC4();
        for (auto const& frame : Ac4SyncFrames(track))
            chain->Feed(frame);
        auto const counts = chain->SampleCounts();
        EXPECT_EQ(counts.size(), 60U);
        // 96096 samples are 2.002 s. At 29.97 Hz a frame lasts 1601.6 samples on average, so the
        // counts have to vary from frame to frame, and only the sum over all 60 shows that they
        // vary rightly.
        EXPECT_EQ(std::reduce(counts.begin(), counts.end()), 48 * 2002);
        EXPECT_THAT(chain->infos.Items(), ElementsAre(AudioCodecInfo_t{.sampleRate = 48000, .ac4FrameRateIndex = 5}));
    }
}

TEST(Ac4, AnEscapedFrameSizeCostsOnlyItsFrame)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    auto const segment = Ac4SyncFrames("atsc3-route/a0-a02_2-");
    std::vector<Bytes> frames;
    for (int repeat = 0; repeat < 50; ++repeat)
        frames.insert(frames.end(), segment.begin(), segment.end());
    auto damaged = frames;
    // The seven bytes overwrite the frame's header and the start of its payload, while its size
    // stays the same, so the frames behind it do not move. Believing the length would swallow
    // about a megabyte of them.
    std::ranges::copy(FromHex("AC40 FFFF 0FFFFF"), damaged[100].begin()); // 1 MiB announced

    std::vector<int64_t> times; // at 29.97 Hz
    for (size_t i = 0; i < frames.size(); ++i)
        times.push_back(static_cast<int64_t>(i) * 3003);

    auto const clean = AC4();
    clean->FeedInPes(frames, times, 1);
    auto const chain = AC4();
    LogCapture const log;
    chain->FeedInPes(damaged, times, 1);
    EXPECT_EQ(chain->units.Count(), frames.size() - 1);
    // Each frame had a PES packet and a PTS of its own here, so no unit may be without its time.
    EXPECT_TRUE(KeepsTimesOf(*chain, *clean));
    frames.erase(frames.begin() + 100);
    EXPECT_TRUE(chain->Payloads() == frames);
}

TEST(Ac4, ABroadcastFrameWhoseSyncWordIsDamagedLeavesThePtsOfItsPesPacketUnused)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    auto const frames = Ac4SyncFrames("atsc3-route/a0-a02_2-");
    std::vector<int64_t> times;
    for (size_t i = 0; i < frames.size(); ++i)
        times.push_back(static_cast<int64_t>(i) * 3003);
    for (size_t perPes : {1, 2, 3}) {
        auto const clean = AC4();
        clean->FeedInPes(frames, times, perPes);
        // Steps of perPes hit just the first frame of a PES packet, the one that its PTS belongs
        // to. The first two packets stay whole, so that the stream is in step before the damage.
        for (size_t index = 2 * perPes; index < frames.size(); index += perPes) {
            auto damaged = frames;
            // 0xAC42 is neither of the two sync words, so the frame cannot be found. With two
            // frames to a packet, the second has no time in the clean run and would fail the
            // comparison if it took over the PTS.
            damaged[index][1] = 0x42;
            auto const chain = AC4();
            LogCapture const log;
            chain->FeedInPes(damaged, times, perPes);
            EXPECT_TRUE(KeepsEveryOtherUnit(*chain, *clean, 1, true)) << index << ", " << perPes << " to a PES packet";
        }
    }
}

TEST(Ac4, WithoutAnAnalyserUnitsPassThrough)
{
    struct : IPluginRegistrar<Ac4AudioFrameAnalyzer> {
        std::unique_ptr<Ac4AudioFrameAnalyzer> Create() override { return nullptr; }
    } nothing;
    // The plugin is initialised first so that Find returns its real registrar, which is needed to
    // undo the replacement below.
    Plugin::Instance().Initialize("dolby-ac4");
    auto& registry = PluginFactory<Ac4AudioFrameAnalyzer>::Instance();
    auto* const real = registry.Find("dolby-ac4");
    registry.Register("dolby-ac4", &nothing);
    auto const chain = AC4();
    // Put back as soon as the chain is built, because the registry holds only a pointer to a local
    // object and other tests use the same registry. The chain is not affected, as its extractor
    // has asked for the analyser by now.
    registry.Register("dolby-ac4", real);

    chain->Feed(Frame("AC40 0100 801B 24", 260));
    chain->Feed(Frame("AC40 0100 801B 24", 260));
    EXPECT_THAT(chain->SampleCounts(), ElementsAre(0, 0));
    EXPECT_EQ(chain->infos.Count() + chain->bitrates.Count(), 0U);
}

TEST(Smpte302, OnlyPacketsThatAgreeWithTheirHeaderPass)
{
    LogCapture const log;
    auto const chain = SMPTE302();
    // The first two bytes state the size of the audio without the four header bytes: 0x0780 is
    // 1920, so 1924 agrees and 1925 does not.
    auto const good = Frame("0780 0000", 1924);
    chain->Feed(good); // begins no PES packet
    uint64_t time = 0;
    for (auto const& packet : {Frame("0780 0000", 1925), Frame("0780 0030", 1924), Frame("0780 0001", 1924), Bytes{7},
                               Frame("FFFF 0000", 65540), Frame("FFFF 0000", 65539), good, good})
        chain->Feed(packet, Pts(time++), 184);

    // The packets are numbered by their PTS. 0 to 4 fail by a wrong size, a reserved bit depth, a
    // nonzero alignment field, a header cut short and a size above 4 + 65535; 5 has exactly that
    // largest size and passes.
    EXPECT_THAT(chain->Times(), ElementsAre(5, 6, 7));
    EXPECT_THAT(log.Lines(), ElementsAre(EndsWith("Invalid AU start 1920\t0\t0"), EndsWith("1920\t3\t0"),
                                         EndsWith("1920\t0\t1"), EndsWith("0\t0\t0"), EndsWith("AU too large")));
}

TEST(Smpte302, TheDecodersBitDepthOverridesTheHeadersButNotThePacking)
{
    using enum AudioCodecInfo_t::AudioBitsPerSample_e;
    auto const chain = SMPTE302();
    for (auto const depth : {Bits24, NotSet}) {
        static_cast<Smpte302DataExtractor&>(*chain->extractor).UpdateBitDepth(depth);
        chain->extractor->PutAu(Smpte302Au(ToSlice(Frame("0780 0000", 1924)), Pcr()));
    }
    EXPECT_THAT(chain->Map([](auto const& unit) { return unit.GetCodecInfo().bitsPerSample; }),
                ElementsAre(Bits24, Bits16));
    // The header states two channels of 16 bits, packed with four extra bits each into five bytes,
    // so 1920 bytes hold 384 samples. The count stays so under Bits24, which changes only what is
    // reported.
    EXPECT_THAT(chain->SampleCounts(), Each(384));
}

TEST(RawAac, CarriesTheContainersParameters)
{
    LogCapture const log;
    auto const chain = AudioChain::Of<AacDefragmenter, AacDataExtractor>();
    AudioCodecInfo_t const info{.codec = AudioCodecInfo_t::Codec_e::Aac, .sampleRate = 48000, .channelConfig = Stereo};
    // This arrives as a plain Fragment, not an AacFragment, and carries no codec parameters, so it
    // is logged and dropped.
    chain->Feed(Bytes(10));
    for (uint64_t i = 0; i < 48; ++i)
        chain->defragmenter->PutFragment(AacFragment(ToSlice(Bytes(256)), Pts(i), info));

    EXPECT_THAT(log.Lines(), ElementsAre("Invalid AAC fragment."));
    EXPECT_THAT(chain->infos.Items(), ElementsAre(info));
    // 256 bytes for each 1024 samples at 48 kHz are 96000 bit/s. The 48 units last 1.024 s, long
    // enough for two reports.
    EXPECT_THAT(chain->bitrates.Items(), ElementsAre(96000, 96000));
    EXPECT_EQ(chain->units[47].GetCodecInfo().codec, info.codec);
    EXPECT_EQ(chain->units[47].GetPts(), Pts(47));
}

// The first frame that begins in each PES packet of a broadcast, its sync word damaged: the PTS was that frame's, and
// the frames after it keep the times of the clean run.
TEST(SyncWord, BroadcastsKeepTheirTimesWhenTheFrameThatAPtsBelongsToIsUnseen)
{
    struct Broadcast {
        char const* capture;
        unsigned pid;
        std::unique_ptr<AudioChain> (*makeChain)();
    };
    Broadcast const broadcasts[] = {
        {"dvb-multiplex.ts", 650, MPEG}, {"dvb-multiplex.ts", 651, MPEG}, {"dvb-multiplex.ts", 694, MPEG},
        {"damaged-sd.ts", 4097, MPEG},   {"dvb-hd.ts", 130, EAC3},        {"dvb-hd.ts", 131, EAC3},
    };
    for (auto const& [capture, pid, makeChain] : broadcasts) {
        VYR_REQUIRE_CAPTURE(capture);
        SCOPED_TRACE(capture + (" PID " + std::to_string(pid)));
        auto const fragments = FragmentsOf(ReadFile(CapturePath(capture)), pid);
        auto const clean = makeChain();
        for (auto const& fragment : fragments)
            clean->defragmenter->PutFragment(fragment);
        clean->defragmenter->Drain();
        auto const stream = JoinFragments(fragments);

        // Where the frame that took each PES packet's PTS begins in the stream
        auto const units = clean->units.Items();
        std::vector<size_t> firsts;
        std::set<size_t> pesStarts;
        for (size_t i = 0, offset = 0; i < fragments.size(); offset += fragments[i++].GetSize()) {
            // A nonzero length marks the fragment that begins a PES packet. The offsets are kept
            // to tell later whether a damaged frame stood at such a start.
            if (fragments[i].GetPesLength() != 0)
                pesStarts.insert(offset);
            auto const unit = std::ranges::find(units, fragments[i].GetPts(), &AccessUnit::GetPts);
            // The frame need not begin where its PES packet does, since the end of an earlier
            // frame may come first. The search for its bytes therefore starts at the fragment and
            // runs on through the stream.
            if (fragments[i].GetPts().IsValid() && unit != units.end())
                firsts.push_back(
                    static_cast<size_t>(std::search(stream.begin() + static_cast<ptrdiff_t>(offset), stream.end(),
                                                    unit->GetData().begin(), unit->GetData().end()) -
                                        stream.begin()));
        }
        ASSERT_GE(firsts.size(), 4U);
        for (size_t const byte : {0, 1}) {
            for (size_t next = 2; next < firsts.size(); ++next) { // the first frame is confirmed by the second
                auto damaged = stream;
                // Either change breaks the sync word of both codecs: 0xFF becomes 0x00 and 0x0B
                // becomes 0xF4 in the first byte, 0xFD becomes 0x0D and 0x77 becomes 0x87 in the
                // second.
                damaged[firsts[next] + byte] ^= byte == 0 ? 0xFF : 0xF0;
                auto const impaired = makeChain();
                // The damaged stream is cut at the same places and given the same PTS and PES
                // lengths, so that the flipped bits are the only difference between the runs.
                for (size_t i = 0, at = 0; i < fragments.size(); at += fragments[i++].GetSize())
                    impaired->defragmenter->PutFragment(
                        Fragment(ToSlice(ByteView(damaged).subspan(at, fragments[i].GetSize())), fragments[i].GetPts(),
                                 fragments[i].GetPesLength()));
                impaired->defragmenter->Drain();
                // The frame before it is confirmed by no header, and goes too unless its PES packet ended with it.
                EXPECT_TRUE(KeepsEveryOtherUnit(*impaired, *clean, pesStarts.contains(firsts[next]) ? 1 : 2, false))
                    << "byte " << byte << " at " << firsts[next];
            }
        }
    }
}

TEST(AudioBitrateMeter, ASteadyStreamStaysSilentForYears)
{
    AudioBitrateMeter meter(AudioBitrateMeter::Report_e::OnChange);
    // Without any samples there is no duration to divide by, so nothing is reported, but the bytes
    // are kept: 1000 + 1499000 bytes in the next second give 12000000 bit/s.
    EXPECT_EQ(meter.Add(1000, 0, 48000), std::nullopt);
    EXPECT_EQ(meter.Add(1'499'000, 48000, 48000), 12'000'000U);
    uint64_t const seconds = 100'000'000;
    // Over three years at the same rate. Bits times sample rate would be about 5.8e19 here, more
    // than 64 bits hold, so the calculation has to avoid that product.
    EXPECT_EQ(meter.Add(1'500'000 * seconds, 48000 * seconds, 48000), std::nullopt);
    // The silent span still counts towards the average: as much time again without a byte halves
    // the rate. Had it been forgotten, the result would be 0.
    EXPECT_EQ(meter.Add(0, 48000 * seconds, 48000), 6'000'000U);
}

TEST(AudioDataExtractors, DropUnitsOfAnotherClassAndSurviveShortOnesOfTheirOwn)
{
    LogCapture const log;
    for (auto const makeChain : {AudioChain::Of<AdtsDefragmenter, AdtsDataExtractor>,
                                 AudioChain::Of<LoasDefragmenter, LoasDataExtractor>, MPEG, EAC3, SMPTE302}) {
        auto const chain = makeChain();
        // Two bytes are less than any of these formats needs for a header, so the unit of the
        // right class tests reading short data.
        auto const data = ToSlice(Bytes{0xFF, 0xF1});
        chain->extractor->PutAu(AccessUnit(data, Pcr(), Pcr()));
        EXPECT_EQ(chain->units.Count(), 0U);

        chain->extractor->PutAu(AdtsFrame(data, Pcr()));
        chain->extractor->PutAu(LoasFrame(data, Pcr()));
        chain->extractor->PutAu(Mpeg2AudioFrame(data, Pcr()));
        chain->extractor->PutAu(Eac3TimeSlice(data, {}, Pcr()));
        chain->extractor->PutAu(Smpte302Au(data, Pcr()));
        // Five classes are offered and just the extractor's own gets through, short as it is.
        EXPECT_EQ(chain->units.Count(), 1U);
    }
    for (auto const* codec : {"ADTS.", "LOAS.", "Eac3.", "Smpte302."})
        EXPECT_EQ(log.Count(std::string("Access unit not ") + codec), 5U);
}

} // namespace
} // namespace Vyr::Test
