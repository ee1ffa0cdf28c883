/*
 * Builds the chain of library parts that belongs to a stream type and drives it with the records
 * of an input. For video and audio, fragments go through a framer and an extractor to a caption
 * processor or burst builder; ancillary types go straight to their processor. RunStream makes the
 * chain, times and cuts each record by its control byte, and drains the chain at the end.
 * AddStreamSeed writes inputs in the same form, from payloads that PesPayloadsOf or
 * EncodedPayloads can supply.
 */
#include "fuzz/common/Streams.h"

#include "support/Files.h"
#include "support/Generate.h"
#include "support/Slices.h"

#include <vyr/anc/captions/CcProcessor.h>
#include <vyr/anc/core/AncAggregator.h>
#include <vyr/anc/pes/DvbSubtitlesProcessor.h>
#include <vyr/anc/pes/Smpte2038Processor.h>
#include <vyr/anc/scte/Scte35Processor.h>
#include <vyr/anc/scte/SpliceCommands.h>
#include <vyr/anc/scte/SpliceInfoSection.h>
#include <vyr/anc/teletext/EN301775Processor.h>
#include <vyr/es/aac/Adts.h>
#include <vyr/es/aac/Loas.h>
#include <vyr/es/audio/Ac4.h>
#include <vyr/es/audio/Eac3.h>
#include <vyr/es/audio/Mpeg2Audio.h>
#include <vyr/es/audio/Smpte302.h>
#include <vyr/es/avc/AvcAu.h>
#include <vyr/es/avc/AvcDataExtractor.h>
#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/es/hevc/HevcAu.h>
#include <vyr/es/hevc/HevcDataExtractor.h>
#include <vyr/es/hevc/HevcDefragmenter.h>
#include <vyr/es/jpeg2000/Jpeg2000.h>
#include <vyr/es/mpeg2/Mpeg2VideoAu.h>
#include <vyr/es/mpeg2/Mpeg2VideoDataExtractor.h>
#include <vyr/es/mpeg2/Mpeg2VideoDefragmenter.h>
#include <vyr/media/burst/Smpte302Unpacker.h>
#include <vyr/media/burst/Smpte337Builder.h>
#include <vyr/ts/packet/PesPacket.h>
#include <vyr/ts/packet/TsPacket.h>

#include <sstream>

namespace Vyr::Fuzz {
namespace {

// Flags of a record's control byte. Zero means a PTS, a true length and large fragments, which is
// what AddStreamSeed writes. The upper four bits set the time step, and also the error of a wrong
// length and the size of small fragments: 0x35 has no PTS, a wrong length and step 3.
enum Control : uint8_t {
    WITHOUT_PTS = 0x01,
    WITHOUT_LENGTH = 0x02,
    WRONG_LENGTH = 0x04,
    SMALL_FRAGMENTS = 0x08,
    PTS_STEP = 0xF0,
};

constexpr size_t MAX_SEED_SIZE = 8000;
constexpr size_t MAX_SEED_PAYLOAD_SIZE = 4000;

/// Ancillary packets on their way to a display.
class AncSink {
public:
    AncSink() { m_Aggregator.Configure(DisplayFormat_e::Hd1080i25, false); }

    void PutPackets(AdpContainer const& container)
    {
        m_Aggregator.PutFrame(container);
        // Asks for the time one frame back, as 3600 ticks of 90 kHz are 40 ms, a frame at the
        // configured 25 Hz. The packets are not used; fetching them is what exercises the
        // aggregator.
        m_Aggregator.GetPackets(container.GetPts() - Pcr(3600, 0));
    }

    void PutSubtitle(SubtitlePesData_t const&) {}

private:
    AncAggregator m_Aggregator;
};

/// A defragmenter's units lie in a large buffer, where reading too far goes unnoticed; these are given their own.
template <typename Unit, typename Extractor>
void PutInOwnBuffer(AccessUnit const& unit, Extractor& extractor)
{
    // A unit that can clone itself is preferred. The second way rebuilds it from its bytes and PTS
    // alone, and the last passes it on in the framer's buffer.
    if constexpr (requires(Unit const& typed) { typed.Clone(); })
        extractor.PutAu(dynamic_cast<Unit const&>(unit).Clone());
    else if constexpr (std::is_constructible_v<Unit, ByteSlice, Pcr>)
        extractor.PutAu(Unit(unit.GetData().Clone(), unit.GetPts()));
    else
        extractor.PutAu(unit);
}

// Unit names the concrete type that the framer emits; a codec that leaves it out is handled as a
// plain AccessUnit.
template <typename Framer, typename Extractor, typename Unit = AccessUnit>
class CodecParser : public StreamParser {
public:
    CodecParser()
    {
        // The callback keeps a pointer to this object, so a parser must stay where it was
        // constructed.
        m_Framer.Subscribe([this](AccessUnit const& unit) { PutInOwnBuffer<Unit>(unit, m_Extractor); });
        m_Extractor.Subscribe([](AccessUnit const& unit) { Touch(unit.GetData()); });
    }

    void PutFragment(Fragment const& fragment) override { m_Framer.PutFragment(fragment); }
    void Drain() override { m_Framer.Drain(); }

protected:
    Framer m_Framer;
    Extractor m_Extractor;
};

/// As a decoder does.
void FindCodeStreams(AccessUnit const& unit)
{
    Jpeg2000Au const picture(unit.GetData().Clone(), unit.GetPts());
    Jpeg2000Au::ElementaryStreamBox_t box;
    std::ranges::for_each(picture.ParseElsmBox(box) ? picture.GetCodeStreams(box) : picture.ScanForCodeStreams(),
                          Touch);
}

template <typename... Codec>
class VideoParser : public CodecParser<Codec...> {
public:
    VideoParser()
    {
        // True when one of the template arguments is Jpeg2000Au, so only that codec gets this
        // second subscriber to its framer.
        if constexpr ((std::is_same_v<Codec, Jpeg2000Au> || ...))
            this->m_Framer.Subscribe(&FindCodeStreams);
        // The caption processor needs two feeds from the extractor: the codec information and the
        // caption packets themselves.
        this->m_Extractor.SubscribeInfo({&m_Captions, &CcProcessor::SetVideoCodecInfo});
        this->m_Extractor.SubscribeCcPacket(m_Captions.GetSubscriber());
        m_Captions.Subscribe({&m_Sink, &AncSink::PutPackets});
        m_Captions.SubscribeSubtitle({&m_Sink, &AncSink::PutSubtitle});
    }

private:
    AncSink m_Sink;
    CcProcessor m_Captions;
};

template <typename... Codec>
class AudioParser : public CodecParser<Codec...> {
public:
    AudioParser()
    {
        m_Bursts.Subscribe([](Smpte337Burst const&) {});
        this->m_Extractor.Subscribe({this, &AudioParser::PutAu});
    }

private:
    void PutAu(AudioAccessUnit const& unit)
    {
        // SMPTE 302 units are unpacked, since they may already carry bursts; units of the other
        // codecs are packed into bursts. The codec is set again before each unit because types
        // such as AC-3 and E-AC-3 share one parser.
        if constexpr ((std::is_same_v<Codec, Smpte302Au> || ...)) {
            UnpackSmpte302(unit);
        } else {
            m_Bursts.SetAudioCodec(unit.GetCodecInfo().codec);
            m_Bursts.PutAu(unit);
        }
    }

    Smpte337Builder m_Bursts;
};

template <typename Processor>
class AncParser : public StreamParser {
public:
    AncParser()
    {
        // Processors differ in what they offer, so each connection is made only if the member
        // exists.
        if constexpr (requires { &Processor::Subscribe; })
            m_Processor.Subscribe({&m_Sink, &AncSink::PutPackets});
        if constexpr (requires { &Processor::SubscribeSubtitle; })
            m_Processor.SubscribeSubtitle({&m_Sink, &AncSink::PutSubtitle});
        if constexpr (requires { &Processor::SetVideoCodecInfo; }) {
            VideoCodecInfo_t video;
            // There is no video stream here to supply a frame rate, so the processor is given 25
            // Hz, the rate of the sink's display format.
            video.picture.frameRateNumerator = 25;
            video.picture.frameRateDenominator = 1;
            m_Processor.SetVideoCodecInfo(video);
        }
    }

    void PutFragment(Fragment const& fragment) override { m_Processor.GetSubscriber()(fragment); }

private:
    AncSink m_Sink;
    Processor m_Processor;
};

/// Also prints each section as an analyser would, which reads the fields that the conversion has no use for.
class SpliceParser : public AncParser<Scte35Processor> {
public:
    SpliceParser() { m_Sections.Subscribe(&Print); }

    void PutFragment(Fragment const& fragment) override
    {
        // The same fragment goes to two independent consumers: the conversion, and a defragmenter
        // of its own for printing.
        AncParser::PutFragment(fragment);
        m_Sections.PutFragment(fragment);
    }

private:
    static void Print(AccessUnit const& unit)
    {
        SpliceInfoSection const section(unit.GetData());
        ByteSlice const command = section.GetCommandBuffer().Clone();
        std::ostringstream text;
        section.Format(text);
        // The command is read as each of the three kinds whatever its real type, so that each
        // parser also meets bytes meant for another. The text is discarded.
        SpliceInsert(command).Format(text);
        SpliceSchedule(command).Format(text);
        TimeSignal(command).Format(text);
        for (auto const& descriptor : section.GetSpliceDescriptors())
            descriptor->Format(text);
    }

    Scte35Defragmenter m_Sections;
};

} // namespace

std::unique_ptr<StreamParser> MakeParser(StreamType type)
{
    using enum Program::StreamType_e;
    using std::make_unique;
    switch (type) {
    case AvcVideo: return make_unique<VideoParser<AvcDefragmenter, AvcDataExtractor, AvcAu>>();
    case HevcVideo: return make_unique<VideoParser<HevcDefragmenter, HevcDataExtractor, HevcAu>>();
    case Mpeg2Video: return make_unique<VideoParser<Mpeg2VideoDefragmenter, Mpeg2VideoDataExtractor, Mpeg2VideoAu>>();
    case J2kVideo: return make_unique<VideoParser<Jpeg2000Defragmenter, Jpeg2000DataExtractor, Jpeg2000Au>>();
    case Mpeg1Audio:
    case Mpeg2Audio:
        return make_unique<AudioParser<Mpeg2AudioDefragmenter, Mpeg2AudioDataExtractor, Mpeg2AudioFrame>>();
    case AacAdtsAudio: return make_unique<AudioParser<AdtsDefragmenter, AdtsDataExtractor, AdtsFrame>>();
    case AacLoasAudio: return make_unique<AudioParser<LoasDefragmenter, LoasDataExtractor, LoasFrame>>();
    case Ac3Audio:
    case Eac3Audio: return make_unique<AudioParser<Eac3Defragmenter, Eac3DataExtractor, Eac3TimeSlice>>();
    case Ac4Audio: return make_unique<AudioParser<Ac4Defragmenter, Ac4DataExtractor>>();
    case S302Audio: return make_unique<AudioParser<Smpte302Defragmenter, Smpte302DataExtractor, Smpte302Au>>();
    case Smpte2038: return make_unique<AncParser<Smpte2038Processor>>();
    case Scte35: return make_unique<SpliceParser>();
    case DvbSubtitles: return make_unique<AncParser<DvbSubtitlesProcessor>>();
    case Teletext: return make_unique<AncParser<EN301775Processor>>();
    // RunStream uses the result without a check, so each type in a harness's list needs a case
    // above.
    default: return nullptr;
    }
}

void RunStream(std::span<StreamType const> types, ByteView input, FakeClock& clock)
{
    if (input.empty())
        return;
    // The modulo makes each byte value a valid choice; the list must not be empty.
    StreamType const type = types[input[0] % types.size()];
    auto const parser = MakeParser(type);

    Pcr time(Pcr::BASE_RANGE - 10'000, 0); // soon to wrap
    for (auto [control, payload] : SplitRecords(input.subspan(1))) {
        // Changed bytes would rarely match their CRC and would not get past that check, so
        // sections are repaired first. WRONG_LENGTH leaves them as they are.
        if (type == StreamType::Scte35 && !(control & WRONG_LENGTH))
            payload = ToSlice(RepairSection(payload));
        unsigned const step = (control & PTS_STEP) >> 4;
        // The PTS step grows fourfold per step and the clock's twofold, so they drift apart: step
        // 0 gives 3600 and 40, step 3 gives 230400 and 320. At step 15 the shift is 30 bits, which
        // needs the 64-bit operand. With step 0 the third record passes the wrap, 10,800 ticks on.
        time += Pcr(uint64_t{3600} << step * 2, 0);
        clock.Advance(40 << step);

        Pcr pts = control & WITHOUT_PTS ? Pcr() : time;
        // Zero stands for no length. The XOR with 1 to 16 cannot give the true size: 100 bytes at
        // step 2 are declared as 100 ^ 3 = 103.
        size_t length = control & WITHOUT_LENGTH ? 0 : payload.size() ^ (control & WRONG_LENGTH ? step + 1 : 0);
        size_t const size = control & SMALL_FRAGMENTS ? 1 + step : TsPacket::MAX_PAYLOAD_SIZE - 1;
        // Only the first fragment carries the PTS and length, as the exchanges clear them for the
        // rest. An empty payload sends nothing, though time has already moved on.
        for (; !payload.empty(); payload.Skip(size))
            parser->PutFragment({payload.Sub(0, size).Clone(), std::exchange(pts, Pcr()), std::exchange(length, 0)});
    }
    parser->Drain();
}

void AddStreamSeed(Seeds& seeds, std::span<StreamType const> types, StreamType type, std::vector<Bytes> const& payloads)
{
    // The index that RunStream turns back into the type, so the type must be in the list.
    Bytes seed{static_cast<uint8_t>(std::ranges::find(types, type) - types.begin())};
    for (Bytes const& payload : payloads)
        if (seed.size() < MAX_SEED_SIZE)
            AddRecord(seed, 0, Cut(payload, 0, MAX_SEED_PAYLOAD_SIZE));
    if (!payloads.empty())
        seeds.push_back(seed);
}

std::vector<Bytes> PesPayloadsOf(ByteView stream, unsigned pid)
{
    constexpr size_t HEADER_SIZE = PesPacket::FIXED_HEADER_SIZE;
    std::vector<Bytes> payloads;
    for (Bytes const& packet : UnitsOf(stream, pid))
        if (packet.size() >= HEADER_SIZE)
            payloads.push_back(ToBytes(Cut(packet, HEADER_SIZE + packet[HEADER_SIZE - 1])));
    return payloads;
}

std::vector<Bytes> EncodedPayloads(std::string const& arguments)
{
    // The -streamid option gives the first output stream PID 256, which must equal the PID asked
    // for here.
    return PesPayloadsOf(ReadFile(Ffmpeg(arguments + " -streamid 0:256", "ts")), 256);
}

} // namespace Vyr::Fuzz
