#include "support/Files.h"
#include "support/Generate.h"
#include "support/Network.h"
#include "support/TsPlayback.h"
#include "support/Udp.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/media/codec/AudioDecodeChain.h>
#include <vyr/media/codec/VideoDecodeChain.h>
#include <vyr/net/packet/UdpDatagram.h>
#include <vyr/tsio/input/TsInputSeamlessRtp.h>
#include <vyr/tsio/output/TsNetEncapsulator.h>
#include <vyr/tsproc/mux/TsTransportGenerator.h>

#include <benchmark/benchmark.h>
#include <qen/Datagram.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <optional>
#include <random>
#include <unistd.h>

// A contribution link in real time, for VYR_SOAK_SECONDS or just long enough for the RTP sequence number to wrap:
//
//     multiplexer -> RTP with FEC -> two paths that each lose 1%, move 5% of the media datagrams 2 to 9 places later,
//     repeat some datagrams late, singly or in pairs, carry now and then a stray of another SSRC, and deliver in
//     bursts, the second path going dark for three seconds -> seamless input -> container -> decode chains
//
// The PCR wraps half-way. Every unit must arrive as it was sent and be decoded at its time, and the process must not
// grow.

namespace Vyr::Bench {
namespace {

constexpr unsigned DEFAULT_SECONDS = 40;
constexpr uint64_t BITRATE = 20'000'000;
constexpr double LOSS = 0.01;
/// The receive engine's batch: each path hands over so many datagrams at once.
constexpr size_t BURST = 32;
/// One media datagram in so many comes again on both paths, by turns so many datagrams late.
constexpr uint64_t LATE_EVERY = 97;
constexpr std::array<uint64_t, 4> LATE_BY{10, 100, 1000, 30000};
/// Copies up to so many datagrams late come with the datagram after them: later pairs would restart the numbering.
constexpr uint64_t LATE_PAIR_WITHIN = 100;
/// A path moves so many of its media datagrams later, by 2 to 9 places.
constexpr double DISPLACED = 0.05;
constexpr size_t MIN_DISPLACEMENT = 2, MAX_DISPLACEMENT = 9;
/// After one media datagram in so many, a path carries one of another SSRC, the paths by turns.
constexpr uint64_t STRAY_EVERY = 7919;
/// The second path carries nothing, media or FEC, over these media datagrams: three seconds, from the tenth.
constexpr uint64_t OUTAGE_FROM = 19'000, OUTAGE_UNTIL = 24'700;
constexpr unsigned PROGRAM = 1;
constexpr unsigned VIDEO_PID = 0x100;
constexpr unsigned AUDIO_PID = 0x101;
constexpr uint64_t SECOND = Pcr::CLOCK_FREQUENCY;
constexpr uint64_t MUX_DELAY_MS = 1000;
/// A path gives the media port and, above it, those of the two FEC streams.
constexpr uint16_t PORTS_PER_PATH = 6;

Qen::CIpAddress const LOOPBACK(0x7F000001);

/// An elementary stream without end: two seconds of it, over and over, on a time line that runs on.
class Loop {
public:
    Loop(Defragmenter&& defragmenter, unsigned pid, uint64_t period, Pcr origin) : m_Period(period), m_Origin(origin)
    {
        defragmenter.Subscribe(
            [this](AccessUnit const& unit) { m_Units.emplace_back(unit.GetData().Clone(), unit.GetPts(), Pcr()); });
        auto const stream = Test::ReadFile(
            Test::Ffmpeg("-f lavfi -i testsrc2=s=1280x720:r=25:d=3,noise=alls=12:allf=t -f lavfi -i sine=r=48000:d=3 "
                         "-c:v libx264 -preset veryfast -g 25 -sc_threshold 0 -b:v 10M -maxrate 10M -bufsize 4M "
                         "-c:a aac -ac 2",
                         "ts"));
        for (Fragment const& fragment : Test::FragmentsOf(stream, pid))
            defragmenter.PutFragment(fragment);
        m_Units.resize(CountIn(2));
    }

    uint64_t CountIn(unsigned seconds) const { return seconds * SECOND / m_Period; }
    /// When the unit is to be sent, in microseconds from the start.
    uint64_t GetDueTime(uint64_t index) const { return index * m_Period / (SECOND / 1'000'000); }

    /// In decoding order.
    AccessUnit operator[](uint64_t index) const
    {
        AccessUnit const& unit = m_Units[index % m_Units.size()];
        Pcr const lapStart = m_Origin + Pcr((index - index % m_Units.size() + REORDER_DEPTH) * m_Period);
        return {unit.GetData(), lapStart + (unit.GetPts() - m_Units[0].GetPts()), m_Origin + Pcr(index * m_Period)};
    }

    /// The place of a time stamp in presentation order.
    uint64_t GetIndex(Pcr pts) const { return (pts - (*this)[0].GetPts() + Pcr(m_Period / 2)).GetValue() / m_Period; }

private:
    static constexpr uint64_t REORDER_DEPTH = 2;

    uint64_t m_Period;
    Pcr m_Origin;
    std::vector<AccessUnit> m_Units;
};

/// Counts how many of a loop's first units arrive intact, and how many come out of the decoder in order.
class Tally {
public:
    Tally(Loop const& loop, unsigned seconds) : m_Loop(loop), m_Expected(loop.CountIn(seconds)) {}

    void PutAu(AccessUnit const& unit)
    {
        if (uint64_t const index = m_Arrived++; index < m_Expected)
            m_Intact += std::ranges::equal(unit.GetData(), m_Loop[index].GetData());
    }

    void PutDecoded(Pcr pts)
    {
        uint64_t const index = m_Loop.GetIndex(pts);
        m_Decoded += index >= m_Next && index < m_Expected;
        m_Next = index + 1;
    }

    bool IsComplete() const { return m_Next > m_Expected; }
    uint64_t GetExpected() const { return m_Expected; }
    uint64_t GetLost() const { return m_Expected - std::min(m_Intact, m_Decoded); }

private:
    Loop const& m_Loop;
    uint64_t const m_Expected;
    uint64_t m_Arrived = 0;
    uint64_t m_Intact = 0;
    uint64_t m_Decoded = 0;
    std::atomic<uint64_t> m_Next = 0;
};

/// Takes Ethernet frames and sends their datagrams over both paths, each of which loses media and FEC at random, sends
/// copies of some media datagrams late, and holds back what it carries until it can send a burst.
class LossyPaths {
public:
    explicit LossyPaths(uint16_t firstPort) : m_FirstPort(firstPort)
    {
        for (uint16_t offset = 0; offset < 2 * PORTS_PER_PATH; ++offset)
            m_Sockets.emplace_back(LOOPBACK, firstPort + offset);
    }

    void PutFrame(EthFrame const& frame)
    {
        UdpDatagram const datagram(IpPacket(frame.GetPayload()).GetPayload());
        size_t const offset = datagram.GetDstPort() - m_FirstPort;
        auto const payload = datagram.GetPayload();
        Bytes const bytes(payload.begin(), payload.end());
        bool const outage = m_Media >= OUTAGE_FROM && m_Media < OUTAGE_UNTIL;
        for (size_t const path : {0, 1}) {
            if (path == 1 && outage)
                ++darkened;
            else if (m_Loses(m_Random))
                ++dropped;
            else
                m_Held[path].emplace_back(offset + path * PORTS_PER_PATH, bytes);
        }
        if (offset == 0) {
            uint16_t const number = RtpPacket(payload).GetSequenceNumber();
            sequenceWraps += number < std::exchange(m_SequenceNumber, number);
            PutLateCopies(bytes);
            PutStray(bytes);
        }
        for (auto& held : m_Held) {
            if (held.size() < BURST)
                continue;
            Displace(held);
            for (auto const& [socket, each] : held)
                m_Sockets[socket].Write(each);
            held.clear();
        }
    }

    uint64_t dropped = 0;
    uint64_t lateCopies = 0;
    uint64_t displaced = 0;
    uint64_t sequenceWraps = 0;
    uint64_t strays = 0;
    uint64_t darkened = 0;

private:
    using Bytes = std::vector<unsigned char>;
    using Held = std::vector<std::pair<size_t, Bytes>>;

    void PutLateCopies(Bytes const& media)
    {
        if (m_PairDueAt) // the second of a pair
            m_Late.emplace(*std::exchange(m_PairDueAt, std::nullopt), media);
        if (++m_Media % LATE_EVERY == 0) {
            uint64_t const lateBy = LATE_BY[m_Media / LATE_EVERY % LATE_BY.size()];
            m_Late.emplace(m_Media + lateBy, media);
            if (lateBy <= LATE_PAIR_WITHIN)
                m_PairDueAt = m_Media + lateBy;
        }
        for (auto due = m_Late.begin(); due != m_Late.end() && due->first <= m_Media; due = m_Late.erase(due)) {
            for (size_t const path : {0, 1})
                m_Held[path].emplace_back(path * PORTS_PER_PATH, due->second);
            ++lateCopies;
        }
    }

    /// The media datagram with the lowest bit of its SSRC flipped, after the datagram itself.
    void PutStray(Bytes media)
    {
        if (m_Media % STRAY_EVERY != 0)
            return;
        constexpr size_t SSRC_END = 11;
        media[SSRC_END] ^= 1;
        size_t const path = m_Media / STRAY_EVERY % 2;
        m_Held[path].emplace_back(path * PORTS_PER_PATH, std::move(media));
        ++strays;
    }

    void Displace(Held& held)
    {
        for (size_t i = 0; i + MIN_DISPLACEMENT < held.size(); ++i) {
            if (held[i].first % PORTS_PER_PATH != 0 || !m_Displaces(m_Random))
                continue;
            size_t const to = std::min(i + m_Displacement(m_Random), held.size() - 1);
            std::rotate(held.begin() + i, held.begin() + i + 1, held.begin() + to + 1);
            ++displaced;
            i = to;
        }
    }

    std::array<Held, 2> m_Held;
    std::multimap<uint64_t, Bytes> m_Late; ///< A pair is due at the same time, in order.
    std::optional<uint64_t> m_PairDueAt;
    uint64_t m_Media = 0;
    uint16_t m_FirstPort;
    uint16_t m_SequenceNumber = 0;
    std::vector<Qen::CDatagramTransmit> m_Sockets;
    std::mt19937 m_Random{2022}; // NOLINT(cert-msc32-c,cert-msc51-cpp): the same losses in every run
    std::bernoulli_distribution m_Loses{LOSS};
    std::bernoulli_distribution m_Displaces{DISPLACED};
    std::uniform_int_distribution<size_t> m_Displacement{MIN_DISPLACEMENT, MAX_DISPLACEMENT};
};

struct Sender_t {
    Sender_t(uint16_t port, Pcr origin) : paths(port)
    {
        Qen::CMacAddress const mac("02:00:00:00:00:01");
        encapsulator.ConfigureEncapsulator({.m_SrcMac = mac,
                                            .m_SrcIpV4 = LOOPBACK,
                                            .m_SrcPort = port,
                                            .m_DstMac = mac,
                                            .m_DstIpV4 = LOOPBACK,
                                            .m_DstPort = port,
                                            .m_EncapMode = ENCAP_MODE_RTP,
                                            .m_Options = {1, 10, 10}});
        encapsulator.SetTpPerPacket(7);
        encapsulator.Subscribe({&paths, &LossyPaths::PutFrame});

        using enum Program::StreamType_e;
        multiplexer.SetBitrate(BITRATE);
        multiplexer.SetDelay(MUX_DELAY_MS);
        multiplexer.PutProgramMap({{PROGRAM,
                                    {.m_ProgramNumber = PROGRAM,
                                     .m_PmtPid = 0x1000,
                                     .m_Streams = {{VIDEO_PID, AvcVideo}, {AUDIO_PID, AacAdtsAudio}}}}});
        clock.AddSample(origin);
        multiplexer.SetStc(PROGRAM, &clock);
        multiplexer.SubscribeTsPacket({&encapsulator, &TsNetEncapsulator::AddPacket});
        multiplexer.Start();
    }

    LossyPaths paths;
    TsNetEncapsulator encapsulator;
    RealTimeStc clock{1};
    TsTransportGenerator multiplexer;
};

struct Receiver_t {
    Receiver_t(uint16_t port, Tally& pictures, Tally& sounds)
    {
        videoUnits.Subscribe({&pictures, &Tally::PutAu});
        audioUnits.Subscribe({&sounds, &Tally::PutAu});
        video.Configure({.codec = VideoDecodeChain::Codec_e::Avc});
        video.SubscribePicture([&](Picture const& picture) { pictures.PutDecoded(picture.GetPts()); });
        audio.SetCodec(AudioDecodeChain::Codec_e::Adts);
        audio.SubscribeSound([&](Sound const& sound) { sounds.PutDecoded(sound.GetPts()); });

        container.SubscribeFragment(PROGRAM, VIDEO_PID, {&videoUnits, &Defragmenter::PutFragment});
        container.SubscribeFragment(PROGRAM, AUDIO_PID, {&audioUnits, &Defragmenter::PutFragment});
        container.SubscribeFragment(PROGRAM, VIDEO_PID, {&video, &VideoDecodeChain::PutFragment});
        container.SubscribeFragment(PROGRAM, AUDIO_PID, {&audio, &AudioDecodeChain::PutFragment});

        input.Subscribe({this, &Receiver_t::PutPacket});
        input.SetSocketBufferSize(4 << 20);
        input.SetFecEnabled(true);
        input.SetRtpSeamlessConfig({.SyncWindow = 200});
        input.ConfigureIp({Test::LoopbackConfig(port), Test::LoopbackConfig(port + PORTS_PER_PATH)});
    }

    void PutPacket(TsPacket const& packet)
    {
        if (packet.GetPcrFlag())
            pcrWraps += packet.GetPcrBase() < std::exchange(lastPcr, packet.GetPcrBase());
        container.PutPacket(packet);
    }

    uint64_t lastPcr = 0;
    uint64_t pcrWraps = 0;
    AvcDefragmenter videoUnits;
    AdtsDefragmenter audioUnits;
    VideoDecodeChain video;
    AudioDecodeChain audio;
    TsContainer container{SharedScheduler::Instance().GetSchedule()};
    TsInputSeamlessRtp input;
};

struct Usage_t {
    double heapKib;
    double residentKib;
    double descriptors;
};

Usage_t MeasureUsage()
{
    auto const heap = mallinfo2();
    double pages = 0;
    std::ifstream("/proc/self/statm") >> pages >> pages;
    return {double(heap.uordblks + heap.hblkhd) / 1024, pages * getpagesize() / 1024,
            double(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}))};
}

/// From the second quarter of the run to the last. A backlog comes and goes, so the lowest value of each counts.
double GetGrowth(std::span<Usage_t const> samples, double Usage_t::* field)
{
    size_t const quarter = samples.size() / 4;
    auto const lowest = [&](std::span<Usage_t const> range) { return std::ranges::min(range, {}, field).*field; };
    return lowest(samples.last(quarter)) - lowest(samples.subspan(quarter, quarter));
}

void Soak(benchmark::State& state)
{
    char const* const setting = std::getenv("VYR_SOAK_SECONDS");
    unsigned const seconds = setting ? std::max(std::stoi(setting), 4) : DEFAULT_SECONDS;
    Pcr const origin = Pcr(0) - Pcr(seconds / 2 * SECOND);
    Loop const video(AvcDefragmenter(), VIDEO_PID, SECOND / 25, origin);
    Loop const audio(AdtsDefragmenter(), AUDIO_PID, SECOND * 1024 / 48000, origin);
    Tally pictures(video, seconds);
    Tally sounds(audio, seconds);
    std::vector<Usage_t> usage;
    usage.reserve(seconds);

    uint16_t const port = Test::FreeUdpPort(2 * PORTS_PER_PATH);
    Receiver_t receiver(port, pictures, sounds);
    Sender_t sender(port, origin);
    for (auto _ : state) {
        // The stream runs on until the last unit that counts has been pushed through every stage.
        uint64_t const start = Qen::Time::GetTicks1M();
        uint64_t nextSound = 0;
        for (uint64_t i = 0; i < video.CountIn(seconds + 10) && !(pictures.IsComplete() && sounds.IsComplete()); ++i) {
            Qen::CThread::SleepUntil(start + video.GetDueTime(i));
            sender.multiplexer.PutAccessUnit(VIDEO_PID, video[i]);
            while (audio.GetDueTime(nextSound) <= video.GetDueTime(i))
                sender.multiplexer.PutAccessUnit(AUDIO_PID, audio[nextSound++]);
            if (i % video.CountIn(1) == 0 && usage.size() < seconds)
                usage.push_back(MeasureUsage());
        }
    }
    sender.multiplexer.Stop();
    receiver.input.Stop();

    auto const repaired = [&](size_t path) { return receiver.input.GetFecStatus(path, false).CorrectedPackets; };
    state.counters = {{"seconds", seconds},
                      {"units", double(pictures.GetExpected() + sounds.GetExpected())},
                      {"lost", double(pictures.GetLost() + sounds.GetLost())},
                      {"dropped_datagrams", double(sender.paths.dropped)},
                      {"late_copies", double(sender.paths.lateCopies)},
                      {"displaced", double(sender.paths.displaced)},
                      {"strays", double(sender.paths.strays)},
                      {"darkened_datagrams", double(sender.paths.darkened)},
                      {"repaired", double(repaired(1) + repaired(2))},
                      {"pcr_wraps", double(receiver.pcrWraps)},
                      {"sequence_wraps", double(sender.paths.sequenceWraps)},
                      {"resident_KiB", usage.back().residentKib},
                      {"resident_growth_KiB", GetGrowth(usage, &Usage_t::residentKib)},
                      {"heap_growth_KiB", GetGrowth(usage, &Usage_t::heapKib)},
                      {"descriptor_growth", GetGrowth(usage, &Usage_t::descriptors)}};
}
BENCHMARK(Soak)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace Vyr::Bench
