/*
 * Feeds generated and captured audio through AudioDecodeChain and AudioEncodeChain and compares
 * the results with those of ffmpeg and ffprobe as an independent reference. For decoding, a stream
 * is cut into fragments, Decoding gathers what the chain publishes, and PlanesOf lines it up with
 * WitnessPlanes channel by channel. For encoding, MakeTones supplies the source, Encoding passes
 * it on in slices, and its Stream method joins the units into something ffmpeg can read. The
 * chains may hold data back until they are drained, so several tests drain before they count. The
 * AC-4 tests share a plugin registration that outlives a single test.
 */
#include "support/Collector.h"
#include "support/Damage.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"
#include "support/Witness.h"

#include <vyr/es/aac/AacFragment.h>
#include <vyr/foundation/bits/FieldWriter.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/codec/AudioDecodeChain.h>
#include <vyr/media/codec/AudioEncodeChain.h>

#include <gmock/gmock.h>

#include <cstring>
#include <numbers>
#include <thread>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using Codec = AudioCodecInfo_t::Codec_e;
using CodedLayout = AudioCodecInfo_t::ChannelConfig_e;
using Layout = SoundInfo_t::ChannelConfig_e;
using Planes = std::vector<std::vector<float>>;

// ffmpeg's transport stream muxer gives its first elementary stream this PID by default, so it
// finds the audio in what MakeStream produces.
constexpr unsigned AUDIO_PID = 0x100;

/// Half a second with another tone in each channel.
std::string MakeStream(std::string const& layout, std::string const& encoding)
{
    // Different tones make a swapped channel show up as a mismatch: channel 1 has 470 Hz and
    // channel 5 has 1150 Hz. Channel 3 is the LFE in 5.1 and 7.1, which carries low frequencies
    // only, hence 60 Hz. The option -strict -2 admits encoders that ffmpeg marks as experimental,
    // such as s302m.
    return Ffmpeg("-f lavfi -i 'aevalsrc=0.2*sin(2*PI*t*if(eq(ch\\,3)\\,60\\,300+170*ch)):c=" + layout +
                      ":s=48000:d=0.5' -strict -2 " + encoding,
                  "ts");
}

std::vector<Fragment> MakeFragments(std::string const& layout, std::string const& encoding)
{
    return FragmentsOf(ReadFile(MakeStream(layout, encoding)), AUDIO_PID);
}

// Decodes with ffmpeg to interleaved 32-bit floats and deals them out in turn: with two channels,
// values 0, 2, 4 go to plane 0 and 1, 3, 5 to plane 1. The channelCount must be what ffmpeg really
// puts out, or samples of different channels end up in one plane.
Planes WitnessPlanes(std::string const& input, size_t channelCount)
{
    std::string const bytes = CommandOutput("ffmpeg -v quiet " + input + " -f f32le -");
    Planes planes(channelCount);
    // The division drops an incomplete float at the end, and memcpy reads the bytes without
    // assuming that they are aligned for a float.
    for (size_t index = 0; index < bytes.size() / sizeof(float); ++index)
        std::memcpy(&planes[index % channelCount].emplace_back(), &bytes[index * sizeof(float)], sizeof(float));
    return planes;
}

// Joins consecutive sounds into one run of samples per channel. The first sound sets the number of
// planes, so the list must hold a single layout, and an empty list throws at at(0).
Planes PlanesOf(std::vector<Sound> const& sounds)
{
    Planes planes(sounds.at(0).GetChannelCount());
    for (Sound const& sound : sounds)
        for (size_t channel = 0; channel < planes.size(); ++channel)
            std::ranges::copy(sound.GetChannel(channel), std::back_inserter(planes[channel]));
    return planes;
}

// Holds a decode chain together with a collector for each output the tests look at. The collectors
// are declared before the chain, so they are destroyed after it and outlive the subscriptions that
// refer to them.
struct Decoding {
    explicit Decoding(Codec codec, AudioDecodeChain::AudioConfig_t const& config = ALL_CHANNELS)
    {
        // Captures log lines for the length of the constructor, so a test that creates its own
        // LogCapture afterwards sees just what feeding and draining write.
        LogCapture const quiet;
        chain.SubscribeSound(sounds);
        chain.SubscribePassThru(bursts);
        chain.SubscribeInfo(infos);
        chain.SubscribeAudioBitrate(bitrates);
        chain.SubscribeDecodedCodec(codecs);
        chain.ConfigureAudio(config);
        chain.SetCodec(codec);
    }

    // Does not drain, so a caller can feed again as if the stream went on, and must call Drain
    // itself if it needs the tail.
    void Feed(std::vector<Fragment> const& fragments)
    {
        for (Fragment const& fragment : fragments)
            chain.PutFragment(fragment);
    }

    // Without this mode the chain mixes down to stereo, and a comparison plane by plane with
    // ffmpeg's channels would not be possible.
    static constexpr AudioDecodeChain::AudioConfig_t ALL_CHANNELS{.processingMode =
                                                                      AudioDecodeChain::ProcessingMode_e::AllChannels};

    Collector<Sound> sounds;
    Collector<Smpte337Burst> bursts;
    Collector<AudioCodecInfo_t> infos;
    Collector<uint64_t> bitrates;
    Collector<Codec> codecs;
    AudioDecodeChain chain;
};

/// The last unit of a stream may wait for the next, or be cut off.
void ExpectSameSound(std::vector<float> ours, std::vector<float> witness)
{
    // Lengths may differ by up to 3072 samples. The part both have in common must then match
    // exactly, with no tolerance for rounding.
    EXPECT_NEAR(ours.size(), witness.size(), 2 * 1536);
    // The order matters: ours is cut to the shorter length first, and the witness then takes that
    // length.
    ours.resize(std::min(ours.size(), witness.size()));
    witness.resize(ours.size());
    EXPECT_TRUE(ours == witness);
}

// One decoding case: what ffmpeg is to encode, and how the chain's planes map to ffmpeg's
// channels. The index into witnessChannels is our plane and the value is the channel of ffmpeg to
// compare it with.
struct Stream_t {
    char const* name;
    Codec codec;
    char const* layout;
    char const* encoding;
    Layout decodedLayout;
    std::vector<int> witnessChannels; ///< For each plane; -1 for silence.
    // Placed before -i, where -c:a picks ffmpeg's decoder and not an encoder.
    char const* witnessOptions = "";
};

using AudioDecoding = testing::TestWithParam<Stream_t>;

TEST_P(AudioDecoding, GivesFfmpegsSoundWithItsTimes)
{
    Stream_t const& stream = GetParam();
    std::string const path = MakeStream(stream.layout, stream.encoding);
    Decoding decoding(stream.codec);
    decoding.Feed(FragmentsOf(ReadFile(path), AUDIO_PID));
    decoding.chain.Drain();

    auto const sounds = decoding.sounds.Items();
    ASSERT_EQ(sounds.at(0).GetInfo(), (SoundInfo_t{stream.decodedLayout, 48000}));
    Planes const planes = PlanesOf(sounds);
    // The highest channel in the map gives ffmpeg's channel count. For {0, 1, 2, -1, 3, 4} that is
    // 4 + 1 = 5, although the chain gives six planes.
    Planes const witness =
        WitnessPlanes(stream.witnessOptions + (" -i " + path), std::ranges::max(stream.witnessChannels) + 1);
    for (size_t plane = 0; plane < planes.size(); ++plane) {
        int const channel = stream.witnessChannels.at(plane);
        // A plane mapped to -1 is compared with zeros of the witness's length, so a channel
        // missing from the stream must come out as true silence.
        ExpectSameSound(planes[plane], channel >= 0 ? witness[channel] : std::vector<float>(witness[0].size()));
    }

    auto const times = FfprobeNumbers(path, "frame=pts");
    // Times are compared in PTS ticks, with one tick allowed for rounding. If the chain gives more
    // sounds than ffprobe lists frames, at() throws.
    for (size_t index = 0; index < sounds.size(); ++index)
        EXPECT_NEAR(sounds[index].GetPts().GetBase(), times.at(index), 1) << index;
    // The codec is announced once, not for each sound, while every sound must be matched by one
    // pass-through burst.
    EXPECT_THAT(decoding.codecs.Items(), ElementsAre(stream.codec));
    EXPECT_EQ(decoding.bursts.Count(), sounds.size());
    EXPECT_EQ(decoding.infos[0].sampleRate, 48000U);
    EXPECT_GT(decoding.bitrates[0], 0U);
}

// In AdtsSevenOne our plane 4 is compared with ffmpeg's channel 6, because ffmpeg puts the back
// pair of 7.1 before the side pair. In Ac3WithoutLfe plane 3 is the absent LFE, so the surrounds
// in planes 4 and 5 match ffmpeg's channels 3 and 4.
Stream_t const STREAMS[] = {
    {"Adts", Codec::Adts, "5.1", "-c:a aac -b:a 192k", Layout::Front3Rear2, {0, 1, 2, 3, 4, 5}},
    {"AdtsSevenOne", Codec::Adts, "7.1", "-c:a aac -b:a 256k", Layout::Front3Rear4, {0, 1, 2, 3, 6, 7, 4, 5}},
    {"Loas", Codec::Loas, "stereo", "-c:a aac -mpegts_flags latm", Layout::Stereo, {0, 1}},
    {"Layer2", Codec::MpegAudio, "stereo", "-c:a mp2", Layout::Stereo, {0, 1}, "-c:a mp2float"},
    {"Layer3", Codec::MpegAudio, "mono", "-c:a libmp3lame", Layout::Mono, {0}},
    {"Ac3WithoutLfe", Codec::Ac3, "5.0(side)", "-c:a ac3", Layout::Front3Rear2, {0, 1, 2, -1, 3, 4}},
    {"Ac3OneSurround", Codec::Ac3, "4.0", "-c:a ac3", Layout::Front3Rear1, {0, 1, 2, 3}},
    {"Eac3", Codec::Eac3, "5.1(side)", "-c:a eac3", Layout::Front3Rear2, {0, 1, 2, 3, 4, 5}},
    {"Smpte302", Codec::Smpte302, "stereo", "-c:a s302m", Layout::Stereo, {0, 1}},
};
// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(, AudioDecoding, testing::ValuesIn(STREAMS), [](auto const& test) { return test.param.name; });

TEST(AudioDecodeChain, KeepsTheTimesOfSoundInOrderThroughLoss)
{
    // As ffmpeg packs AAC, several frames to a PES packet.
    auto const packets = SplitPackets(ReadFile(Ffmpeg("-f lavfi -i sine=r=48000:d=20 -c:a aac", "ts")));
    // Holds the positions of the audio packets within the whole stream. RandomLosses picks among
    // these, so the tables and other packets stay intact and just audio is lost.
    std::vector<size_t> audio;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i].GetPid() == AUDIO_PID)
            audio.push_back(i);
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        std::set<size_t> lost;
        for (size_t index : RandomLosses(audio.size(), 0.01, seed))
            lost.insert(audio[index]);
        Bytes damaged;
        for (TsPacket const& packet : WithoutLosses(packets, lost))
            Append(damaged, packet.GetData());

        // A new chain for each seed keeps the times of one run from affecting the next.
        Decoding decoding(Codec::Adts);
        decoding.Feed(FragmentsOf(damaged, AUDIO_PID));
        decoding.chain.Drain();
        std::vector<uint64_t> times;
        for (Sound const& sound : decoding.sounds.Items())
            times.push_back(sound.GetPts().GetBase());
        // Twenty seconds at 48 kHz are 960,000 samples, or about 937 AAC frames of 1024, so few
        // frames beyond those hit by a loss may go missing.
        EXPECT_GT(times.size(), 900U) << seed;
        // Looks for a neighbouring pair whose first time is not below the second. Finding none
        // means the times rise strictly, so a repeated time fails as well.
        EXPECT_TRUE(std::ranges::adjacent_find(times, std::greater_equal<>()) == times.end()) << seed;
    }
}

TEST(AudioDecodeChain, DecodesRawAacLikeFfmpegAcrossAChangeOfFormat)
{
    // The size of an ADTS header without a CRC.
    constexpr size_t ADTS_HEADER_SIZE = 7;
    // One chain decodes both streams, so it has to notice from the fragment's info alone that 5.1
    // at 48 kHz has turned into mono at 32 kHz.
    Decoding decoding(Codec::Aac);
    for (auto const& [name, layout, channelCount, rate] :
         {std::tuple("5.1", CodedLayout::Front3Rear2, 6, 48000U), {"mono", CodedLayout::Mono, 1, 32000U}}) {
        std::string const path = MakeStream(name, "-c:a aac -ar " + std::to_string(rate));
        AudioCodecInfo_t info;
        info.codec = Codec::Aac;
        info.channelConfig = layout;
        info.sampleRate = rate;
        ByteSlice frames = ToSlice(JoinFragments(FragmentsOf(ReadFile(path), AUDIO_PID)));
        // ffprobe's packet sizes include the ADTS header. A packet of 300 bytes gives a raw frame
        // of 293 bytes starting at byte 7, and the slice then moves on by the full 300.
        for (int64_t const size : FfprobeNumbers(path, "packet=size")) {
            decoding.chain.PutFragment(
                AacFragment(frames.Sub(ADTS_HEADER_SIZE, size - ADTS_HEADER_SIZE), Pcr(0), info));
            frames.Skip(size);
        }
        // Take empties the collector, so PlanesOf never sees both layouts at once. There is no
        // drain, so each frame's sound must already be out when PutFragment returns.
        EXPECT_TRUE(PlanesOf(decoding.sounds.Take()) == WitnessPlanes("-i " + path, channelCount)) << name;
    }
    EXPECT_EQ(decoding.bursts.Count(), 0U);
}

TEST(AudioDecodeChain, DecodesBroadcasts)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    VYR_REQUIRE_CAPTURE("dvb-multiplex.ts");
    for (auto const& [capture, pid, codec, format] :
         {std::tuple("dvb-hd.ts", 130U, Codec::Eac3, "-f eac3"),
          {"dvb-multiplex.ts", 650U, Codec::MpegAudio, "-f mp3 -c:a mp2float"}}) {
        SCOPED_TRACE(capture);
        auto const fragments = FragmentsOf(ReadFile(CapturePath(capture)), pid);
        // The chain is not drained here. ExpectSameSound accepts that its last unit is still
        // waiting.
        Decoding decoding(codec);
        decoding.Feed(fragments);
        Planes const planes = PlanesOf(decoding.sounds.Items());
        TempDir const folder;
        // ffmpeg reads the joined payloads of the same fragments, not the capture, so both
        // decoders start from identical bytes.
        Planes const witness =
            WitnessPlanes(format + (" -i " + folder.Write("stream", JoinFragments(fragments))), planes.size());
        for (size_t plane = 0; plane < planes.size(); ++plane)
            ExpectSameSound(planes[plane], witness[plane]);
    }
}

TEST(AudioDecodeChain, MixesDownByDefaultAndFollowsItsConfiguration)
{
    // AC-3 and E-AC-3 take -31 dB as the reference dialogue level. A dialnorm of -25 lies 6 dB
    // above it, and 10^(-6/20) is about 0.5, the ratio expected below between the peak with
    // decoderFlag set and the peak without.
    auto const fragments = MakeFragments("5.1(side)", "-c:a eac3 -dialnorm -25 -ar 44100");
    Decoding decoding(Codec::Eac3, {});
    // Feeds the same stream again on the running chain, so a new configuration must take effect
    // without a change of codec. The ninth sound is well past the overlap with the previous run;
    // fewer than nine make at() throw.
    auto const decode = [&](AudioDecodeChain::AudioConfig_t const& config) {
        EXPECT_TRUE(decoding.chain.ConfigureAudio(config));
        decoding.Feed(fragments);
        return decoding.sounds.Take().at(8);
    };
    auto const peak = [](Sound const& sound) { return std::ranges::max(sound.GetChannel(0)); };

    Sound const mixed = decode({});
    EXPECT_EQ(mixed.GetInfo(), (SoundInfo_t{Layout::Stereo, 44100}));
    // The channels hold different tones, so a proper stereo mix differs between left and right,
    // whereas LeftSide must give the same samples twice.
    EXPECT_NE(mixed.GetChannel(0), mixed.GetChannel(1));
    Sound const left = decode({.downmix = AudioDecodeChain::Downmix_e::LeftSide});
    EXPECT_EQ(left.GetChannel(0), left.GetChannel(1));
    EXPECT_NEAR(peak(decode({.decoderFlag = 1})) / peak(mixed), 0.5, 0.05);
    EXPECT_EQ(decode({.resampleTo48k = true}).GetSampleFrequency(), 48000U);
}

TEST(AudioDecodeChain, SaysWhyItIsIdle)
{
    auto const fragments = MakeFragments("stereo", "-c:a mp2");
    Decoding decoding(Codec::AacMain);
    // Created before the first fragment, because the chain sets up its codec when data arrives and
    // not in SetCodec. The expected lines appear once each, however many fragments are fed.
    LogCapture log;
    decoding.Feed(fragments);
    decoding.chain.Drain();
    EXPECT_THAT(log.Lines(),
                ElementsAre("AudioDecodeChain::SetupCodec(): Unknown Codec", "Audio codec not supported.  Type 4",
                            "AudioDecodeChain::Drain(): Unknown codec."));

    log.Clear();
    // For this value the chain stays idle without writing a line, unlike for AacMain.
    decoding.chain.SetCodec(static_cast<Codec>(20));
    decoding.Feed(fragments);
    decoding.chain.Drain();
    EXPECT_THAT(log.Lines(), ElementsAre());

    decoding.chain.SetCodec(Codec::Ac4);
    // Registers a null creator, so creating the decoder fails. The factory is a shared instance
    // and keeps this entry after the test; the AC-4 test further down registers its own product
    // under the same name.
    PluginFactory<Ac4Decoder>::Instance().Register("dolby-ac4", nullptr);
    decoding.Feed(fragments);
    EXPECT_TRUE(log.Contains("Failed to create AC4 audio decoder instance."));
    EXPECT_TRUE(log.Contains("Unable to cast to AC4 decoder."));
    EXPECT_FALSE(decoding.chain.ConfigureAudio({}));
    EXPECT_EQ(decoding.sounds.Count() + decoding.bursts.Count(), 0U);
}

/// Keeps its configuration, and holds one sound back until it is drained.
struct FakeAc4Decoder final : Ac4Decoder {
    void Configure(Config_t const& config) override { configured = config; }
    // The time of Pcr(1) marks this sound, so a test can tell from the output whether and when the
    // chain drained this decoder.
    void Drain() override { Publish(Sound(4, {Layout::Stereo, 48000}, Pcr(1))); }
    void PutAu(AudioAccessUnit const&) override {}
    void ReceiveInfo(AudioCodecInfo_t const&) override {}
    void SubscribeDecodedCodec(CodecListener const&) override {}
    void UnsubscribeDecodedCodec(CodecListener const&) override {}

    // Static because the chain creates the decoder through the factory and the test never holds
    // the instance.
    static inline Config_t configured;
};

TEST(AudioDecodeChain, ConfiguresAForeignAc4DecoderAndDrainsItBeforeTheNextCodec)
{
    using Chain = AudioDecodeChain;
    RegisterPluginProduct<Ac4Decoder, FakeAc4Decoder>("dolby-ac4");
    // The values differ from one another, so two mixed-up fields would be noticed. They must
    // arrive unchanged, except that the selection mode 5 reaches the decoder as 1.
    Decoding decoding(Codec::Ac4, {.ac4Param1 = 11,
                                   .ac4Param2 = 12,
                                   .downmix = Chain::Downmix_e{8},
                                   .presentationSelectionMode = Chain::PresentationSelectionMode_e{5},
                                   .ac4Param3 = 13,
                                   .decodingAudio = Chain::DecodingAudio_e{3}});
    // One empty fragment is enough to make the chain create and configure the decoder.
    decoding.Feed({{{}, {}, 0}});
    Ac4Decoder::Config_t const& got = FakeAc4Decoder::configured;
    EXPECT_THAT((std::array{got.ac4Param1, got.ac4Param2, got.ac4Param3, got.downmix, got.presentationSelectionMode,
                            got.decodingAudio}),
                ElementsAre(11, 12, 13, 8, 1, 3));

    // Setting the codec that is already in use must not drain the decoder, so the marked sound has
    // not come out yet.
    decoding.chain.SetCodec(Codec::Ac4);
    decoding.Feed({{{}, {}, 0}});
    EXPECT_EQ(decoding.sounds.Count(), 0U);
    decoding.chain.SetCodec(Codec::MpegAudio);
    decoding.Feed(MakeFragments("stereo", "-c:a mp2"));
    // The old decoder's sound comes first, followed by the first Layer II frame with its 1152
    // samples.
    EXPECT_EQ(decoding.sounds[0].GetPts(), Pcr(1));
    EXPECT_EQ(decoding.sounds[1].GetSampleCount(), 1152U);
}

TEST(AudioDecodeChain, FinishesAFragmentBeforeItChangesCodec)
{
    Decoding decoding(Codec::MpegAudio);
    // Calls back into the chain from within PutFragment. The call must neither block nor replace
    // the decoder while it is still working through the fragment.
    decoding.chain.SubscribeSound([&](Sound const&) { decoding.chain.SetCodec(Codec::Adts); });
    // The whole stream goes in as one fragment: 24,000 samples make 20 full frames of 1152, and
    // these must still come out as MPEG audio after the first sound has asked for ADTS. The
    // fragment has no time, so neither has the sixth sound.
    decoding.Feed({{ToSlice(JoinFragments(MakeFragments("stereo", "-c:a mp2"))), {}, 0}});
    EXPECT_GE(decoding.sounds.Count(), 20U);
    EXPECT_FALSE(decoding.sounds[5].GetPts().IsValid());
}

/// A tone for each channel, starting just before the PTS wraps.
Sound MakeTones(Layout layout, uint32_t rate = 48000, uint64_t sampleCount = 24000)
{
    // The start lies 9000 ticks of 90 kHz, or 0.1 s, before the wrap. With the default half
    // second, the wrap falls inside the sound.
    Sound const sound(sampleCount, {layout, rate}, Pcr(Pcr::BASE_RANGE - 9000, 0));
    for (unsigned channel = 0; channel < sound.GetChannelCount(); ++channel) {
        double const step = 2 * std::numbers::pi * (channel == 3 ? 60 : 300 + 170 * channel) / rate;
        size_t index = 0;
        for (float& sample : sound.GetChannel(channel))
            sample = static_cast<float>(0.2 * std::sin(step * static_cast<double>(index++)));
    }
    return sound;
}

/// Lets ffmpeg read a raw frame of mono, stereo or 7.1 at 48 kHz.
Bytes MakeAdtsHeader(AudioAccessUnit const& unit)
{
    CodedLayout const layout = unit.GetCodecInfo().channelConfig;
    // The fields add up to 56 bits, the seven bytes of a header without CRC. 0xFFF1 holds the sync
    // word and the flag that no CRC follows.
    FieldWriter writer;
    writer.Bits(0xFFF1, 16);
    writer.Bits(unit.GetCodecInfo().codec == Codec::AacMain ? 0 : 1, 2); // profile
    writer.Bits(3, 4);                                                   // sampling_frequency_index
    // Four bits cover the private bit, left at 0, and the three-bit channel configuration, in
    // which 7 stands for 7.1. Any layout other than mono or stereo is labelled as 7.1.
    writer.Bits(layout == CodedLayout::Mono ? 1 : layout == CodedLayout::Stereo ? 2 : 7, 4);
    // Four flag bits, left at 0, and the 13-bit frame length, which counts the header too: a unit
    // of 393 bytes is written as 400.
    writer.Bits(7 + unit.GetSize(), 17);
    writer.Bits(0x7FF << 2, 13); // variable rate, one block
    return {writer.View().begin(), writer.View().end()};
}

// The counterpart of Decoding for the encode chain, again with the collectors declared first so
// that they outlive it.
struct Encoding {
    explicit Encoding(AudioEncodeChain::Config_t const& config)
    {
        chain.Subscribe(units);
        chain.SubscribeBitrate(bitrates);
        chain.Configure(config);
    }

    void Encode(Sound const& sound)
    {
        // Slices of 1764 samples do not match the codecs' frame sizes, so the chain has to gather
        // samples across calls. Slice shortens the last one: 24,000 samples give 13 full slices
        // and one of 1068.
        for (uint64_t offset = 0; offset < sound.GetSampleCount(); offset += 1764)
            chain.PutSound(sound.Slice(offset, 1764));
        chain.Drain();
    }

    Bytes Stream() const
    {
        Bytes stream;
        for (AudioAccessUnit const& unit : units.Items()) {
            // Raw AAC units carry no framing, so ffmpeg could not find their borders. The other
            // codecs' units go in as they are.
            if (Codec const codec = unit.GetCodecInfo().codec; codec == Codec::Aac || codec == Codec::AacMain)
                Append(stream, MakeAdtsHeader(unit));
            Append(stream, unit.GetData());
        }
        return stream;
    }

    Collector<AudioAccessUnit> units;
    Collector<uint64_t> bitrates;
    AudioEncodeChain chain;
};

struct Product_t {
    char const* name;
    Codec codec;
    CodedLayout layout;
    char const* demuxer;
};

using AudioEncoding = testing::TestWithParam<Product_t>;

TEST_P(AudioEncoding, TheStreamDecodesToTheSoundAtItsTime)
{
    Product_t const& product = GetParam();
    Sound const source = MakeTones(AudioEncodeChain::TranslateChannelConfig(product.layout));
    // Stereo gets 4 * 96,000 = 384,000 bit/s and 7.1 gets 768,000, enough for the signal-to-noise
    // limit below.
    Encoding encoding(
        {product.codec, {.channelConfig = product.layout, .bitrate = 96'000 * std::max(4U, source.GetChannelCount())}});
    encoding.Encode(source);

    auto const units = encoding.units.Items();
    for (size_t index = 0; index < units.size(); ++index) {
        // Counted from the first unit and not from the one before, so rounding errors cannot add
        // up. The times wrap within the stream, hence the comparison through Pcr.
        Pcr const expected = AdvancePts(units[0].GetPts(), index * units[0].GetSampleCount(), 48000);
        EXPECT_LE(Pcr::AbsDiff(units[index].GetPts(), expected).GetValue(), 2U) << index;
        EXPECT_EQ(units[index].GetDts(), units[index].GetPts());
    }

    TempDir const folder;
    Planes planes =
        WitnessPlanes(std::string("-f ") + product.demuxer + " -i " + folder.Write("out", encoding.Stream()),
                      source.GetChannelCount());
    if (planes.size() == 8) // ffmpeg has the backs before the sides
        std::rotate(planes.begin() + 4, planes.begin() + 6, planes.end());

    // The samples the encoder puts before the source. If the first unit is 576,000 ticks of 27 MHz
    // earlier, the lead is 1024 samples at 48 kHz.
    size_t const lead = (source.GetPts() - units.at(0).GetPts()).GetValue() * 48000 / Pcr::CLOCK_FREQUENCY;
    // These assertions keep the index lead + index in the loop below within the decoded planes.
    ASSERT_EQ(planes.size(), source.GetChannelCount());
    ASSERT_EQ(planes[0].size(), units.size() * units[0].GetSampleCount());
    ASSERT_GE(planes[0].size(), lead + source.GetSampleCount());
    for (size_t channel = 0; channel < planes.size(); ++channel) {
        Qen::CSlice<float> const original = source.GetChannel(channel);
        double signal = 0;
        double noise = 0;
        // Leaves out 2048 samples at both ends, where the tone starts and stops abruptly. The
        // source must be longer than 4096 samples for anything to be measured.
        for (size_t index = 2048; index < original.size() - 2048; ++index) {
            signal += std::pow(original[index], 2);
            noise += std::pow(original[index] - planes[channel][lead + index], 2);
        }
        // 25 dB means that the error has less than about 1/316 of the tone's energy. A shift in
        // time or a swapped channel would fail this clearly.
        EXPECT_GT(10 * std::log10(signal / noise), 25) << channel;
    }

    // After a drain the chain must start afresh and give the same number of units again, with
    // nothing left over from the first run.
    encoding.Encode(source);
    EXPECT_EQ(encoding.units.Count(), 2 * units.size());
}

Product_t const PRODUCTS[] = {
    {"Aac", Codec::Aac, CodedLayout::Stereo, "aac"},
    {"AacSevenOne", Codec::Aac, CodedLayout::Front3Rear4, "aac"},
    {"AacMain", Codec::AacMain, CodedLayout::Mono, "aac"},
    {"Adts", Codec::Adts, CodedLayout::Front3Rear2, "aac"},
    {"Loas", Codec::Loas, CodedLayout::Stereo, "loas"},
    {"Ac3", Codec::Ac3Encode, CodedLayout::Front3Rear2, "ac3"},
    {"Eac3", Codec::Eac3, CodedLayout::Front2Rear2, "eac3"},
};
INSTANTIATE_TEST_SUITE_P(, AudioEncoding, testing::ValuesIn(PRODUCTS),
                         [](auto const& test) { return test.param.name; });

TEST(AudioEncodeChain, ConvertsItsInputAndMeasuresTheBitrate)
{
    Encoding encoding({Codec::Ac3Encode, {}});
    encoding.Encode(MakeTones(Layout::Front3Rear2, 44100, 2 * 44100));
    EXPECT_THAT(encoding.bitrates.Items(), ElementsAre(448'000, 448'000));
    // Two seconds become 96,000 samples at 48 kHz, or 62.5 AC-3 frames of 1536, and the drain
    // completes the last one.
    EXPECT_EQ(encoding.units.Count(), 63U);

    TempDir const folder;
    auto const stream = Ffprobe(folder.Write("out.ac3", encoding.Stream()), "stream=channels,sample_rate").at(0);
    EXPECT_EQ(stream.at("channels") + " " + stream.at("sample_rate"), "2 48000");
}

TEST(AudioEncodeChain, WritesEveryKindOfServiceThatSuitsTheLayoutIntoAc3)
{
    // An AC-3 frame starts with two bytes of sync word, two of CRC and one for sample rate and
    // frame size. The next byte has bsid in its upper five bits and bsmod in its lower three.
    constexpr size_t BSMOD_BYTE = 5;
    for (auto const& [bsmod, layout] :
         {std::pair(2U, CodedLayout::Stereo), {7U, CodedLayout::Mono}, {7U, CodedLayout::Stereo}}) {
        Encoding encoding({Codec::Ac3Encode, {.channelConfig = layout, .encoderParam3 = bsmod}});
        encoding.Encode(MakeTones(Layout::Stereo, 48000, 100));
        EXPECT_EQ(encoding.Stream().at(BSMOD_BYTE) & 7U, bsmod);
    }
}

TEST(AudioEncodeChain, DrainsTheOldEncoderAndRefusesWhatTheNewOneCannotCarry)
{
    Encoding encoding({Codec::Ac3Encode, {}});
    Sound const sound = MakeTones(Layout::Stereo, 48000, 100);
    // 100 samples are less than one AC-3 frame of 1536, so they wait in the encoder until the
    // change of configuration drains them as the single unit counted below.
    encoding.chain.PutSound(sound);
    EXPECT_EQ(encoding.units.Count(), 0U);

    LogCapture const log;
    encoding.chain.Configure({Codec::Ac3Encode, {.channelConfig = CodedLayout::Front3Rear4}});
    encoding.Encode(MakeTones(Layout::Stereo));
    // This codec yields neither units nor a log line; the encoder is reached through Ac3Encode.
    encoding.chain.Configure({Codec::Ac3, {}});
    encoding.Encode(sound);
    EXPECT_EQ(encoding.units.Count(), 1U);
    EXPECT_THAT(log.Lines(), ElementsAre("ac3: Cannot encode 48000Hz 3/4"));
}

/// Sound whose channel count and rate change every two seconds, as (ffmpeg's layout, ours, coded, channels, rate).
constexpr std::tuple<char const*, Layout, CodedLayout, unsigned, uint32_t> CHANGING_FORMATS[] = {
    {"stereo", Layout::Stereo, CodedLayout::Stereo, 2, 48000},
    {"5.1", Layout::Front3Rear2, CodedLayout::Front3Rear2, 6, 44100},
    {"mono", Layout::Mono, CodedLayout::Mono, 1, 32000},
    {"5.1", Layout::Front3Rear2, CodedLayout::Front3Rear2, 6, 48000},
    {"stereo", Layout::Stereo, CodedLayout::Stereo, 2, 22050},
};

TEST(AudioChains, KeepEverySampleWhenTheFormatChanges)
{
    constexpr uint64_t SECONDS = 2;
    constexpr uint64_t BLOCK = 1024;
    Encoding encoding({Codec::Aac, {.channelConfig = CodedLayout::Stereo, .bitrate = 128'000}});
    // Leaves the processing mode at its default, so the output stays stereo at 48 kHz whatever the
    // input is.
    Decoding decoding(Codec::Aac, {.resampleTo48k = true});
    uint64_t const delay = 1024; // of the encoder, in the first unit
    uint64_t encoded = 0;
    double decoded = 0; // by ffmpeg, at 48 kHz
    // The second round adds the change from the last format back to the first and meets each
    // format with a chain that has handled it before.
    for (int round = 0; round < 2; ++round) {
        for (auto const& [name, layout, codedLayout, channelCount, rate] : CHANGING_FORMATS) {
            // MakeTones starts at the same PTS each time, so the input times jump back at every
            // change and still no sample may be lost.
            Sound const sound = MakeTones(layout, rate, SECONDS * rate);
            for (uint64_t offset = 0; offset < sound.GetSampleCount(); offset += 1000)
                encoding.chain.PutSound(sound.Slice(offset, std::min<uint64_t>(1000, sound.GetSampleCount() - offset)));
            encoded += SECONDS * 48000;

            std::string const path =
                Ffmpeg("-f lavfi -i 'aevalsrc=0.2*sin(2*PI*t*(300+170*ch)):c=" + std::string(name) +
                           ":s=" + std::to_string(rate) + ":d=2' -c:a aac -f adts",
                       "aac");
            AudioCodecInfo_t info;
            info.codec = Codec::Aac;
            info.channelConfig = codedLayout;
            info.sampleRate = rate;
            ByteSlice frames = ToSlice(ReadFile(path));
            for (int64_t const size : FfprobeNumbers(path, "packet=size")) {
                constexpr size_t ADTS_HEADER_SIZE = 7;
                decoding.chain.PutFragment(
                    AacFragment(frames.Sub(ADTS_HEADER_SIZE, size - ADTS_HEADER_SIZE), Pcr(0), info));
                frames.Skip(size);
            }
            decoded += double(WitnessPlanes("-i " + path, channelCount).at(0).size()) * 48000 / rate;
        }
    }
    encoding.chain.Drain();
    decoding.chain.Drain();

    uint64_t count = 0;
    for (Sound const& sound : decoding.sounds.Items()) {
        EXPECT_EQ(sound.GetInfo(), (SoundInfo_t{Layout::Stereo, 48000}));
        count += sound.GetSampleCount();
    }
    // One block is the allowance for the whole run, not for each change, so a small loss at every
    // change would add up and fail.
    EXPECT_NEAR(double(count), decoded, double(BLOCK));
    // Ten sounds of 96,000 samples and the delay of 1024 make 961,024 samples, or 938.5 blocks.
    // The allowed range leaves exactly 939 units.
    EXPECT_NEAR(double(encoding.units.Count() * BLOCK), double(encoded + delay + BLOCK / 2), double(BLOCK / 2));
}

TEST(AudioChains, MayBeReconfiguredWhileAnotherThreadFeedsThem)
{
    auto const fragments = MakeFragments("stereo", "-c:a ac3");
    Encoding encoding({Codec::Eac3, {.bitrate = 96'000}});
    Decoding decoding(Codec::Ac3);
    // Decoded sound goes straight into the encode chain. That chain is declared first, so it is
    // still there when the decode chain is destroyed.
    decoding.chain.SubscribeSound({&encoding.chain, &AudioEncodeChain::PutSound});

    std::atomic<size_t> fed = 0;
    std::atomic<unsigned> changes = 0;
    // Declared after the chains and the counters, so its destructor stops and joins the thread
    // before anything it uses goes away.
    std::jthread const host([&](std::stop_token const& stop) {
        for (size_t due = 0; !stop.stop_requested(); std::this_thread::yield())
            if (fed >= due) {
                // Asks for a change about every half pass through the fragments. This threshold
                // lies well below the feeder's limit of (changes + 2) passes, so the two threads
                // cannot end up waiting for each other.
                due += fragments.size() / 2;
                bool const odd = ++changes % 2 != 0;
                decoding.chain.SetCodec(odd ? Codec::Eac3 : Codec::Ac3);
                encoding.chain.Configure({odd ? Codec::Ac3Encode : Codec::Eac3, {.bitrate = odd ? 192'000U : 96'000U}});
            }
    });
    while (changes < 20 || encoding.units.Count() < 20) {
        decoding.chain.PutFragment(fragments[fed++ % fragments.size()]);
        while (fed > (changes + 2) * fragments.size())
            std::this_thread::yield(); // a starved host must not let the output pile up
    }
    // Both codecs have 1536 samples to a frame, 32 ms at 48 kHz: 96,000 bit/s give 384 bytes and
    // 192,000 give 768. Any other size would mean that a unit mixed the codec of one configuration
    // with the bitrate of another.
    for (AudioAccessUnit const& unit : encoding.units.Items())
        EXPECT_EQ(unit.GetSize(), unit.GetCodecInfo().codec == Codec::Eac3 ? 384U : 768U);
}

} // namespace
} // namespace Vyr::Test
