#include "support/LogCapture.h"

#include <vyr/media/sync/BurstSync.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>

namespace Vyr::Test {
namespace {

using Confidence = RealTimeStc::Confidence_e;

constexpr double PAIR = double(Pcr::CLOCK_FREQUENCY) / Smpte337Burst::SAMPLING_FREQUENCY; // 27 MHz ticks
constexpr double MS = Pcr::CLOCK_FREQUENCY / 1000.0;
constexpr uint16_t PAUSE_TYPE = 3; // SMPTE ST 338

/// A format's burst repetition period, in word pairs, and its data type.
struct Format_t {
    uint64_t period;
    uint32_t dataType;
};

/// One run of bursts through a device that pulls blocks from a clock that may drift, jitter and step, fed by a producer
/// that may lose, copy, displace and stall. Told from the device's own timeline and the payloads alone, not from what
/// the synchroniser keeps.
struct BurstRun_t {
    Format_t format;
    uint64_t block; ///< Word pairs a call.
    Confidence confidence;
    double ppm;    ///< Of the device against the stream.
    double jitter; ///< Of each reading, either way.
    double lead;   ///< Of the stream at the start.
    double stepAt; ///< True time from the start; the clock then moves by `step`.
    double step;
    double stallAt; ///< The producer stops for `stall` and then hands in its backlog, waiting while the buffer is full.
    double stall;
    double lossRate; ///< Of single bursts; a run of 2 to 40 follows each tenth one.
    double copyRate; ///< Of a copy of a burst 0 to 20 back, put after the newest.
    double moveRate; ///< Of a burst that comes 1 to 5 places late.
};

void PrintTo(BurstRun_t const& run, std::ostream* out)
{
    *out << run.format.period << "/" << run.block << ", confidence " << int(run.confidence) << ", " << run.ppm
         << " ppm, jitter " << run.jitter / MS << " ms, lead " << run.lead / MS << " ms, step " << run.step / MS
         << " ms at " << run.stepAt / MS << " ms, stall " << run.stall / MS << " ms at " << run.stallAt / MS
         << " ms, losses " << run.lossRate << ", copies " << run.copyRate << ", moves " << run.moveRate;
}

BurstRun_t DrawRun(std::mt19937& random)
{
    // Dolby E at 25 and 30 frames a second among them, whose frames keep their stuffing.
    constexpr std::array formats = {Format_t{1536, 1},  Format_t{1152, 5},  Format_t{1024, 7},  Format_t{512, 11},
                                    Format_t{2048, 13}, Format_t{6144, 21}, Format_t{1920, 28}, Format_t{1600, 28}};
    constexpr std::array<uint64_t, 8> blocks = {480, 1024, 1536, 1920, 2000, 256, 1601, 6144};
    auto const uniform = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
    auto const sign = [&] { return random() % 2 == 0 ? -1.0 : 1.0; };
    BurstRun_t run{};
    run.format = formats[random() % formats.size()];
    run.block = blocks[random() % blocks.size()];
    run.confidence = Confidence(random() % 3);
    run.ppm = random() % 4 == 0 ? 0 : sign() * uniform(0, 2000);
    run.jitter = random() % 3 == 0 ? 0 : uniform(0, 0.5) * MS;
    run.lead = sign() * uniform(0, random() % 2 == 0 ? 15 : 200) * MS;
    run.stepAt = uniform(4000, 8000) * MS;
    switch (random() % 4) {
    case 0: run.step = 0; break;
    case 1: run.step = sign() * uniform(1, 19) * MS; break;
    default: run.step = sign() * uniform(21, 3000) * MS; break;
    }
    run.stallAt = uniform(2000, 10000) * MS;
    run.stall = random() % 2 == 0 ? 0 : uniform(50, 2000) * MS;
    run.lossRate = random() % 2 == 0 ? 0 : 0.02;
    run.copyRate = random() % 2 == 0 ? 0 : 0.02;
    run.moveRate = random() % 2 == 0 ? 0 : 0.01;
    return run;
}

class BurstRun {
public:
    BurstRun(BurstRun_t const& run, uint32_t seed) : m_Run(run), m_Random(seed) {}

    /// True time from the start at which the device plays pair `index` of its output.
    double PlayedAt(double index) const { return index * PAIR / (1 + m_Run.ppm * 1e-6); }
    /// What a steady clock reads at true time `time`, from the start.
    double ClockAt(double time) const { return time + (time >= m_Run.stepAt ? m_Run.step : 0); }
    /// The stream time of burst `index`, from the start.
    double PtsOf(uint64_t index) const { return m_Run.lead + double(index * m_Run.format.period) * PAIR; }

    void Play(double seconds)
    {
        uint64_t const calls = uint64_t(seconds * Smpte337Burst::SAMPLING_FREQUENCY) / m_Run.block;
        BurstBuffer buffer(1);
        buffer.AllowInputBlocking(false);
        BurstSync sync(1, buffer);
        std::uniform_real_distribution<double> jitter(-1, 1);
        for (uint64_t call = 0; call < calls; ++call) {
            double const now = PlayedAt(double(call * m_Run.block));
            Produce(buffer, now);
            double const reading = ClockAt(now) + jitter(m_Random) * m_Run.jitter;
            sync.SyncBursts(ToPcr(reading), m_Run.confidence, m_Run.block);
            Smpte337Burst const& block = sync.GetBurst(0);
            if (!block.IsValid()) {
                m_Output.resize(m_Output.size() + 2 * m_Run.block); // the device plays silence
                continue;
            }
            ASSERT_EQ(block.GetSize(), 2 * m_Run.block) << "call " << call;
            m_Output.insert(m_Output.end(), block.GetData().begin(), block.GetData().end());
        }
    }

    /// Finds each burst in what was played, checks it is whole and in order, and that it came at its time.
    void Judge() const
    {
        uint64_t const period = m_Run.format.period;
        double const periodTime = double(period) * PAIR;
        std::vector<int> played(m_Made, 0);
        int64_t last = -1;
        for (size_t word = 0; word + 4 <= m_Output.size(); ++word) {
            if (m_Output[word] != Smpte337Burst::SYNC_WORD_A || m_Output[word + 1] != Smpte337Burst::SYNC_WORD_B)
                continue;
            uint32_t const type = m_Output[word + 2] >> 16 & 0x1f;
            uint32_t const bits = m_Output[word + 3] >> 16;
            if (type == PAUSE_TYPE) {
                ASSERT_EQ(bits % 8, 0U);
                word += 3 + bits / 8 - 1;
                continue;
            }
            ASSERT_EQ(type, m_Run.format.dataType) << "at pair " << word / 2;
            if (word + 4 + bits / 16 > m_Output.size())
                break; // cut off by the end of the run
            uint32_t const index = m_Output[word + 4] >> 16;
            ASSERT_LT(index, m_Made) << "at pair " << word / 2;
            ASSERT_EQ(bits, m_Payloads[index] * 16) << "burst " << index;
            for (uint32_t payload = 0; payload < m_Payloads[index]; ++payload)
                ASSERT_EQ(m_Output[word + 4 + payload], index << 16 | (payload + 1))
                    << "burst " << index << " at pair " << word / 2 << ", word " << payload;
            ASSERT_GT(int64_t(index), last) << "again or out of order, at pair " << word / 2;
            last = index;
            ++played[index];

            // Where the device plays it, against where a steady clock says it belongs.
            double const time = PlayedAt(double(word / 2));
            double const offset = PtsOf(index) - ClockAt(time);
            // Beyond 3.5 s the clock and the stream are taken to be unrelated, as after a producer that stalled long
            // behind a clock that stepped forward: the bursts play as they come.
            bool const isRelated = std::abs(offset) <= 3.5 * Pcr::CLOCK_FREQUENCY;
            if (m_Run.confidence != Confidence::None && isRelated && IsSettled(time)) {
                ASSERT_LE(std::abs(offset), Tolerance()) << "burst " << index << " at " << time / MS << " ms";
            }
            word += 4 + bits / 16 - 1;
        }

        // Each burst missing was lost, came late, was late from the start, or was late by the clock after it stepped
        // forward; a coarse clock that falls behind by drift closes 20 ms at once, which may cost a burst each time.
        double const blockTime = double(m_Run.block) * PAIR;
        double const seconds = PlayedAt(double(m_Output.size() / 2)) / Pcr::CLOCK_FREQUENCY;
        double const lateBy = seconds * -m_Run.ppm * 1e-6 * Pcr::CLOCK_FREQUENCY - std::min(m_Run.lead, 0.0);
        uint64_t const drifted =
            m_Run.confidence == Confidence::Coarse && lateBy > 0 ? uint64_t(lateBy / periodTime) + 2 : 0;
        uint64_t missing = 0;
        for (uint64_t index = 0; std::cmp_less(index, last); ++index) {
            if (played[index] != 0 || m_Lost[index])
                continue;
            double const pts = PtsOf(index);
            bool const isTimed = m_Run.confidence != Confidence::None;
            bool const cameLate = pts < ClockAt(m_CameAt[index]) + periodTime + blockTime;
            // What a clock has yet to work off, up to 20 ms, and a step forward may add up to more once it has
            // settled, and a fine clock's estimate takes that long to follow the step.
            bool const steppedPast = isTimed && m_Run.step > 0 && pts > m_Run.stepAt - periodTime - blockTime &&
                                     pts < m_Run.stepAt + m_Run.step + blockTime + periodTime + GetSettling();
            bool const lateFromTheStart = isTimed && pts < periodTime + blockTime;
            if (!cameLate && !steppedPast && !lateFromTheStart)
                ++missing;
        }
        EXPECT_LE(missing, drifted);
    }

private:
    static Pcr ToPcr(double time)
    {
        double const value = std::fmod(double(START) + time, double(Pcr::VALUE_RANGE));
        return Pcr(uint64_t(value < 0 ? value + double(Pcr::VALUE_RANGE) : value));
    }

    /// Hands in what has come by true time `now`: each burst 200 ms before the device needs it, unless the producer
    /// stalls.
    void Produce(BurstBuffer& buffer, double now)
    {
        uint64_t const period = m_Run.format.period;
        double const ahead = 200 * MS + std::abs(m_Run.lead) + double(m_Run.block + period) * PAIR;
        if (now >= m_Run.stallAt && now < m_Run.stallAt + m_Run.stall)
            return;
        // A producer that finds the buffer full waits.
        for (; PtsOf(m_Made) - m_Run.lead < now + ahead && buffer.GetSize(0) + 2 < BurstBuffer::CAPACITY; ++m_Made) {
            uint64_t const index = m_Made;
            uint64_t const stuffing = 8 + m_Random() % (period / 4); // pairs
            // Pd counts up to 65,535 bits.
            auto const payload = uint32_t(std::min<uint64_t>(2 * (period - 2 - stuffing), 4000));
            m_Payloads.push_back(payload);
            m_CameAt.push_back(now);
            m_Lost.push_back(false);
            std::vector<uint32_t> words(2 * period);
            words[0] = Smpte337Burst::SYNC_WORD_A;
            words[1] = Smpte337Burst::SYNC_WORD_B;
            words[2] = m_Run.format.dataType << 16;
            words[3] = payload * 16 << 16;
            for (uint32_t word = 0; word < payload; ++word)
                words[4 + word] = uint32_t(index) << 16 | (word + 1);
            Smpte337Burst burst(Qen::CSlice<uint32_t>::CopyOf(words), ToPcr(PtsOf(index)));
            if (m_Run.format.dataType == uint32_t(Smpte337Burst::DataType_e::DolbyE)) {
                burst.SetDataType(Smpte337Burst::DataType_e::DolbyE);
                burst.SetPositionOfHead(0);
            }
            m_Bursts.push_back(burst);

            std::uniform_real_distribution<double> chance(0, 1);
            if (m_LostRun != 0) {
                --m_LostRun;
                m_Lost[index] = true;
            } else if (index > 2 && chance(m_Random) < m_Run.lossRate) {
                m_Lost[index] = true;
                if (m_Random() % 10 == 0)
                    m_LostRun = 1 + m_Random() % 39;
            } else if (index > 2 && chance(m_Random) < m_Run.moveRate) {
                m_Moved.push_back({index + 1 + m_Random() % 5, burst});
                m_Lost[index] = true; // it can only be dropped when it comes
            } else {
                buffer.PutBurst(burst, 0);
            }
            // Within a second, beyond which a stream that goes back has stepped.
            uint64_t const distance = std::min<uint64_t>(21, Smpte337Burst::SAMPLING_FREQUENCY / period);
            if (index > 25 && chance(m_Random) < m_Run.copyRate)
                buffer.PutBurst(m_Bursts[index - m_Random() % distance], 0);
            for (auto moved = m_Moved.begin(); moved != m_Moved.end();) {
                if (moved->first == index) {
                    buffer.PutBurst(moved->second, 0);
                    moved = m_Moved.erase(moved);
                } else {
                    ++moved;
                }
            }
        }
    }

    /// A fine clock works off what is left within 20 ms once its estimate has settled, over 64 blocks and more.
    double GetSettling() const
    {
        return m_Run.confidence == Confidence::Fine
                   ? 200 * double(m_Run.block) * PAIR + 20 * double(m_Run.format.period) * PAIR
                   : 4 * double(m_Run.block + m_Run.format.period) * PAIR;
    }

    /// Whether the output should stand at its time: not in the first seconds, and not just after the clock stepped,
    /// after the producer's backlog or after a lost run, while a correction is under way.
    bool IsSettled(double time) const
    {
        double const settling = GetSettling();
        double const start = std::max(0.0, m_Run.lead) + 0.5 * Pcr::CLOCK_FREQUENCY;
        auto const after = [&](double event) { return time >= event && time < event + settling; };
        return time >= start + settling && !after(m_Run.stepAt) && !after(m_Run.stallAt + m_Run.stall);
    }

    /// A coarse clock acts beyond 20 ms, give or take jitter, rounding to pairs and the drift over a block and a burst.
    /// A fine one works drift off before that, within 5 ms, and 7 ms more for each 1,000 ppm that its smoothed estimate
    /// lags behind.
    double Tolerance() const
    {
        double const drift = std::abs(m_Run.ppm) * 1e-6 * double(m_Run.block + m_Run.format.period) * PAIR;
        double const coarse = 20 * MS + m_Run.jitter + 2 * PAIR + drift;
        return m_Run.confidence == Confidence::Fine ? std::min(coarse, 5 * MS + std::abs(m_Run.ppm) * 7e-3 * MS)
                                                    : coarse;
    }

    static constexpr uint64_t START = Pcr::MAX_VALUE - 5 * Pcr::CLOCK_FREQUENCY;

    BurstRun_t m_Run;
    std::mt19937 m_Random;
    uint64_t m_Made = 0;
    std::vector<Smpte337Burst> m_Bursts;
    std::vector<uint32_t> m_Payloads;
    std::vector<double> m_CameAt;
    std::vector<bool> m_Lost;
    std::vector<std::pair<uint64_t, Smpte337Burst>> m_Moved;
    uint64_t m_LostRun = 0;
    std::vector<uint32_t> m_Output;
};

/// Bursts of every period from 512 to 6144 pairs, in blocks that divide them, are divided by them or neither, at every
/// confidence, through drift up to 2,000 ppm, jitter, steps of the clock either way, lost runs, copies, displaced
/// bursts and a producer that stalls. Each burst is played once and whole, in order, unless it was lost or came too
/// late to be played, and at its time once the clock allows it.
TEST(BurstSyncSearch, PlaysEachBurstOnceWholeAndOnTime)
{
    constexpr int TRIALS = 40; // 2,000 by hand, over two seeds
    std::mt19937 random(9125);
    for (int trial = 0; trial < TRIALS; ++trial) {
        BurstRun_t const run = DrawRun(random);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << testing::PrintToString(run));
        LogCapture const log;
        BurstRun play(run, uint32_t(trial));
        play.Play(14);
        play.Judge();
    }
}

} // namespace
} // namespace Vyr::Test
