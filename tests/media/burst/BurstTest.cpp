/*
 * Sends compressed and PCM audio units through Smpte337Builder and checks the bursts of words that
 * come out. Some expected words are written out by hand, others come from ffmpeg, which serves as
 * an independent encoder and muxer. For SMPTE 302, units pass from an extractor to a decoder,
 * which hands sound to one collector and the units on to the builder. Collectors and the log
 * gather results over a whole test, so tests with several rounds take or clear them in between.
 */
#include "../sound/SoundFixtures.h"
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/Slices.h"

#include <vyr/es/audio/Eac3.h>
#include <vyr/es/audio/Mpeg2Audio.h>
#include <vyr/es/audio/Smpte302.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/burst/Smpte337Builder.h>
#include <vyr/media/codec/AudioDecoder.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::Each;
using testing::ElementsAre;
using Codec = AudioCodecInfo_t::Codec_e;
using Width = AudioCodecInfo_t::AudioBitsPerSample_e;
using Words = std::vector<uint32_t>;

Words GetWords(Smpte337Burst const& burst)
{
    return {burst.GetData().begin(), burst.GetData().end()};
}

// Connects a builder to a collector. The builder is declared last, so it is destroyed before the
// collector and the log.
struct Bursts : testing::Test {
    Bursts() { builder.Subscribe(bursts); }

    void Put(Codec codec, Bytes const& payload, uint64_t sampleCount, AudioCodecInfo_t const& info = {})
    {
        // The codec is set anew for each unit, so one test can switch between codecs. The time is
        // always 300, from which the times of slices are worked out.
        builder.SetAudioCodec(codec);
        builder.PutAu({{ToSlice(payload), Pcr(300), {}}, info, sampleCount});
    }

    /// Expects the bursts of ffmpeg's S/PDIF muxer.
    template <typename Defragmenter, typename Extractor>
    void CompareWithSpdif(Codec codec, std::string const& encoder)
    {
        std::string const path = Ffmpeg(ToneSource(2) + "-c:a " + encoder, encoder);
        // Copies the encoded frames unchanged, so both sides wrap the same payload; the flag asks
        // for big-endian words, as they are read below.
        Bytes const spdif = ReadFile(Ffmpeg("-i " + Quote(path) + " -c copy -f spdif -spdif_flags be", "spdif"));

        Defragmenter defragmenter;
        Extractor extractor;
        defragmenter.Subscribe({&extractor, &Extractor::PutAu});
        extractor.Subscribe({&builder, &Smpte337Builder::PutAu});
        builder.SetAudioCodec(codec);
        ByteSlice const stream = ToSlice(ReadFile(path));
        defragmenter.PutFragment({stream, Pcr(0), 0});
        defragmenter.PutFragment({stream, {}, 0}); // pushes the last frames out

        // A burst holds its 16-bit words in the upper half of 32 bits.
        Words expected;
        for (size_t index = 0; index < spdif.size(); index += 2)
            expected.push_back(uint32_t{LoadBe16(&spdif[index])} << 16);
        Words words;
        for (Smpte337Burst const& burst : bursts.Take())
            words.insert(words.end(), burst.GetData().begin(), burst.GetData().end());
        // Guards against comparing next to nothing if ffmpeg wrote too little.
        ASSERT_GE(expected.size(), 24'000U);
        // The second pass of the stream yields surplus bursts, which are cut off here. Missing
        // bursts would be filled up with zeros and fail the comparison.
        words.resize(expected.size());
        EXPECT_EQ(words, expected) << encoder;
    }

    LogCapture log;
    Collector<Smpte337Burst> bursts;
    Smpte337Builder builder;
};

TEST_F(Bursts, EqualThoseOfFfmpegsSpdifMuxer)
{
    CompareWithSpdif<Eac3Defragmenter, Eac3DataExtractor>(Codec::Ac3, "ac3");
    CompareWithSpdif<Mpeg2AudioDefragmenter, Mpeg2AudioDataExtractor>(Codec::MpegAudio, "mp2");
}

TEST_F(Bursts, AreBuiltOnlyWhenThePayloadFits)
{
    // Four samples leave room for 4 * 2 = 8 words. The preamble takes four, so 9 bytes, which need
    // five, do not fit, while the 7 bytes further down need four and do.
    Put(Codec::Eac3, Bytes(9), 4);
    Put(Codec::Eac3, {}, 0);
    Put(Codec::Aac, Bytes(9), 1024);
    // The unit that is too long and the empty one are dropped without a log line.
    EXPECT_THAT(log.Lines(), ElementsAre("Audio codec 1 unsupported."));

    Put(Codec::Eac3, {1, 2, 3, 4, 5, 6, 7}, 4);
    ASSERT_EQ(bursts.Count(), 1U);
    // Two sync words, the codec, the payload length of 7 * 8 = 0x38 bits, then the payload, its
    // last odd byte filled up with zero.
    EXPECT_THAT(GetWords(bursts[0]), ElementsAre(0xF8720000, 0x4E1F0000, 0x00100000, 0x00380000, 0x01020000, 0x03040000,
                                                 0x05060000, 0x07000000));
    // Five words in are two whole samples of two channels, and 2 * 562.5 ticks at 48 kHz are 1125.
    EXPECT_EQ(bursts[0].Slice(5, 3).GetPts(), Pcr(300 + 1125));
    // A burst without a time gives slices without one, not times counted from 0.
    EXPECT_FALSE(Smpte337Burst(bursts[0].GetData(), {}).Slice(4, 4).GetPts().IsValid());
}

TEST_F(Bursts, NameTheirCodecAndFrameLength)
{
    using Layer = AudioCodecInfo_t::MpegLayer_e;
    // A frame length or layer that has no code still gives a burst, with a fallback in its info
    // word and one complaint in the log.
    struct Case {
        Codec codec;
        uint64_t sampleCount;
        AudioCodecInfo_t info;
        uint32_t burstInfo;
        size_t complaints = 0;
    } const cases[] = {
        {Codec::Ac3Encode, 1536, {}, 0x0001},
        {Codec::Adts, 1024, {}, 0x010A},
        {Codec::Adts, 960, {.parametricStereo = true}, 0x0D0A},
        {Codec::Adts, 1920, {}, 0x050B},
        {Codec::Adts, 512, {.parametricStereo = true}, 0x010A, 1},
        {Codec::Loas, 2048, {.parametricStereo = true}, 0x080B},
        {Codec::Loas, 512, {}, 0, 1},
        {Codec::MpegAudio, 384, {.mpegLayer = Layer::Mpeg1Layer1}, 0x0004},
        {Codec::MpegAudio, 576, {.mpegLayer = Layer::Mpeg2Layer3}, 0x0005},
        {Codec::MpegAudio, 1152, {}, 0, 1},
        {Codec::Ac4, 1920, {.ac4FrameRateIndex = 4}, 0x0018},
    };
    for (Case const& test : cases) {
        // Cleared for each case, so that complaints are not counted twice.
        log.Clear();
        Put(test.codec, Bytes(10), test.sampleCount, test.info);
        // The info word follows the two sync words; at() throws if there is no burst, instead of
        // reading past the end.
        EXPECT_EQ(GetWords(bursts.Take().at(0)).at(2), test.burstInfo << 16);
        EXPECT_EQ(log.Lines().size(), test.complaints) << test.burstInfo;
    }
}

TEST_F(Bursts, OfAc4FollowTheCadenceOfTheFrameRate)
{
    // The burst length follows the frame rate, not the 2048 samples passed in. Index 15 gives no
    // burst. Index 10 needs 800.8 samples a frame, so five bursts of 801, 801, 800, 801 and 801
    // make up 4004, and then the pattern begins again.
    for (uint32_t const index : {15, 10, 10, 10, 10, 10, 10, 10, 10, 14, 14, 5})
        Put(Codec::Ac4, Bytes(10), 2048, {.ac4FrameRateIndex = index});
    Put(Codec::Ac3, Bytes(10), 1536);
    Put(Codec::Ac4, Bytes(10), 2048, {.ac4FrameRateIndex = 5});

    std::vector<size_t> lengths;
    // The size counts words, two for each sample.
    for (Smpte337Burst const& burst : bursts.Items())
        lengths.push_back(burst.GetSize() / 2);
    EXPECT_THAT(lengths, ElementsAre(801, 801, 800, 801, 801, 801, 801, 800, 400, 400, 1602, 1536, 1602));
    EXPECT_THAT(log.Lines(), ElementsAre(testing::EndsWith("Unsupport framerate(15)."),
                                         testing::EndsWith("Unsupport framerate index(0).")));
}

TEST_F(Bursts, OfSmpte302HoldOnlyTheSamplesThatAreThere)
{
    // The first unit is shorter than its header and gives nothing. The second claims 1000 samples
    // but holds one 16-bit pair of 5 bytes and a piece of another. Bits are sent lowest first, so
    // 8000 is read as 1 and 4000, after four flag bits, as 2. The third names a sample width that
    // does not exist, and is logged and replaced by silence.
    Put(Codec::Smpte302, FromHex("ffff"), 1000);
    Put(Codec::Smpte302, FromHex("ffff0000 8000 f4000f 1234"), 1000);
    Put(Codec::Smpte302, FromHex("ffff0030 ffffffffffffff"), 1);
    ASSERT_EQ(bursts.Count(), 2U);
    EXPECT_THAT(GetWords(bursts[0]), ElementsAre(0x00010000, 0x00020000));
    EXPECT_THAT(GetWords(bursts[1]), ElementsAre(0, 0));
    EXPECT_TRUE(log.Contains("catastrophic failure"));
}

// Puts the decoder ahead of the builder, so that the bursts show what the decoder passes on, and
// collects its sound and its reports of codec and bit depth as well.
struct Smpte302Decoding : Bursts {
    Smpte302Decoding()
    {
        builder.SetAudioCodec(Codec::Smpte302);
        extractor.Subscribe({decoder.get(), &AudioDecoder::PutAu});
        decoder->Subscribe(sounds);
        decoder->SubscribeAccessUnit({&builder, &Smpte337Builder::PutAu});
        decoder->SubscribeDecodedCodec(codecs);
        decoder->SubscribeBitDepth(widths);
    }

    /// Has ffmpeg encode interleaved, left-justified words, and decodes its units.
    void Transmit(Words const& words, unsigned channelCount, unsigned bits)
    {
        TempDir const directory;
        // The words are written as they lie in memory, which matches s32le on a little-endian
        // host.
        std::string const raw =
            directory.Write("raw", {reinterpret_cast<uint8_t const*>(words.data()), 4 * words.size()});
        std::string const ts = directory.Path("302.ts");
        // 16 bits are chosen by the sample format, 20 and 24 by the raw sample width. The encoder
        // counts as experimental in ffmpeg, hence -strict -2.
        CommandOutput("ffmpeg -f s32le -ar 48000 -ac " + std::to_string(channelCount) + " -i " + Quote(raw) +
                      (bits == 16 ? " -sample_fmt s16" : " -bits_per_raw_sample " + std::to_string(bits)) +
                      " -c:a s302m -strict -2 " + Quote(ts));
        ByteSlice stream = ToSlice(FromText(CommandOutput("ffmpeg -i " + Quote(ts) + " -map 0 -c copy -f data -")));
        while (!stream.empty()) {
            // The units lie back to back, and the first two bytes of each give the length of what
            // follows its header, so the stream can be cut without the transport stream.
            Smpte302Au const unit(stream.Sub(0, Smpte302Au::HEADER_SIZE + LoadBe16(stream.data())), Pcr(900));
            // The header codes the width in steps of 4 from 16, so 20 bits are code 1. This makes
            // sure that ffmpeg really used the width under test.
            ASSERT_EQ(16 + 4 * static_cast<unsigned>(unit.GetBitsPerSample()), bits);
            extractor.PutAu(unit);
            stream.Skip(unit.GetSize());
        }
    }

    static Words MakeNoise(size_t count, unsigned bits)
    {
        Bytes const bytes = RandomBytes(4 * count);
        Words words(count);
        // The shift leaves the bits below the sample width zero; otherwise the encoder would drop
        // them and the words could not come back equal.
        for (size_t index = 0; index < count; ++index)
            words[index] = LoadBe32(&bytes[4 * index]) << (32 - bits);
        return words;
    }

    Collector<Sound> sounds;
    Collector<Codec> codecs;
    Collector<Width> widths;
    Smpte302DataExtractor extractor;
    // Declared last, so the decoder is destroyed before the collectors and the extractor; the
    // builder, in the base, outlives them all.
    std::unique_ptr<Smpte302Decoder> decoder = CreatePluginProduct<Smpte302Decoder>("lpcm-universal");
};

TEST_F(Smpte302Decoding, RestoresWhatFfmpegEncoded)
{
    for (auto const& [channelCount, bits] : {std::pair{2U, 16U}, {4U, 20U}, {6U, 16U}, {8U, 24U}}) {
        Words const sent = MakeNoise(3000 * channelCount, bits);
        Transmit(sent, channelCount, bits);

        std::vector<float> pcm;
        // At most 24 bits are in use, which a float holds exactly, so the samples can be compared
        // for equality.
        for (uint32_t const word : sent)
            pcm.push_back(static_cast<float>(static_cast<int32_t>(word) / 2147483648.0));
        EXPECT_EQ(sounds[0].GetPts(), Pcr(900));
        EXPECT_EQ(Interleave(sounds.Take()), pcm) << bits;

        Words passed;
        for (Smpte337Burst const& burst : bursts.Take()) {
            EXPECT_EQ(burst.GetDataType(), Smpte337Burst::DataType_e::Unspecified);
            size_t const rows = burst.GetSize() / channelCount;
            // Bursts hold one channel pair after the other, not whole rows. With 4 channels and 10
            // rows, channel 3 of row 2 is at (1 * 10 + 2) * 2 + 1 = 25.
            for (size_t row = 0; row < rows; ++row)
                for (size_t channel = 0; channel < channelCount; ++channel)
                    passed.push_back(burst.GetData()[(channel / 2 * rows + row) * 2 + channel % 2]);
        }
        EXPECT_EQ(passed, sent) << bits;
    }
    // The codec is reported once for all four rounds, since it does not change, and plain PCM
    // reports no bit depth.
    EXPECT_THAT(codecs.Items(), ElementsAre(Codec::Smpte302));
    EXPECT_EQ(widths.Count(), 0U);
}

TEST_F(Smpte302Decoding, MarksAndMutesDolbyEUntilPcmReturns)
{
    // Three frames of 1920 samples in the 20-bit mode, each behind a guard band of 40; then PCM.
    Words sent = MakeNoise(2 * 20'000, 20);
    // Counted in words of two channels: a guard band of 40 samples is 80 words, and frames are
    // 1920 * 2 = 3840 words apart.
    std::vector<size_t> const heads = {80, 3920, 7760};
    for (size_t const head : heads) {
        // Clears the guard band and then puts the 20-bit sync and info words over the noise, which
        // stands in for the rest of the frame.
        std::fill_n(&sent[head - 80], 80, 0);
        std::ranges::copy(Words{0x6F872000, 0x54E1F000, 0x003C0000}, &sent[head]);
    }
    // The 20-bit words travel in 24-bit samples, so the width of 20 reported below comes from the
    // burst's mode and not from the carrier.
    Transmit(sent, 2, 24);

    std::vector<size_t> found;
    size_t position = 0;
    for (Smpte337Burst const& burst : bursts.Items()) {
        // Units do not line up with frames, so those between two heads must be marked too. Where
        // exactly the marking ends after the last head is left open.
        if (position < heads.back()) {
            EXPECT_EQ(burst.GetDataType(), Smpte337Burst::DataType_e::DolbyE);
        }
        // A position is relative to its burst, and negative if no head lies in it; adding the
        // words before it gives the place in what was sent.
        if (burst.GetPositionOfHead() >= 0)
            found.push_back(position + burst.GetPositionOfHead());
        position += burst.GetSize();
    }
    EXPECT_EQ(found, heads);
    EXPECT_THAT(codecs.Items(), ElementsAre(Codec::DolbyE, Codec::Smpte302));
    EXPECT_THAT(widths.Items(), ElementsAre(Width::Bits20, Width::NotSet));

    std::vector const pcm = Interleave(sounds.Items());
    // Muting replaces samples and does not remove them, so the length stays the same.
    ASSERT_EQ(pcm.size(), sent.size());
    // Covers all three frames with their guard bands, 11,520 values, before the sound returns.
    EXPECT_THAT(std::vector(pcm.begin(), pcm.begin() + 3 * 3840), Each(0));
    EXPECT_NE(pcm.back(), 0);
}

} // namespace
} // namespace Vyr::Test
