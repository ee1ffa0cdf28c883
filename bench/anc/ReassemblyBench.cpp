#include "bench/support/AllocationCounter.h"
#include "support/Bytes.h"

#include <vyr/anc/pes/Smpte2038Defragmenter.h>
#include <vyr/anc/teletext/EN301775Defragmenter.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <cstring>
#include <vector>

namespace Vyr::Bench {
namespace {

using Test::Bytes;

constexpr size_t PIECE_SIZE = 184;
constexpr size_t PES_PACKETS = 250;
constexpr uint64_t FRAME = 3600;

struct Stream_t {
    std::vector<Fragment> fragments;
    size_t bytes = 0;
};

/// PES payloads of equal length, each cut into transport-packet pieces whose first carries the PTS.
Stream_t CutIntoPieces(Bytes const& payload)
{
    Stream_t stream;
    for (size_t pes = 0; pes < PES_PACKETS; ++pes) {
        auto const data = ByteSlice::CopyOf(payload);
        for (size_t position = 0; position < data.size(); position += PIECE_SIZE) {
            Pcr const pts = position == 0 ? Pcr(pes * FRAME, 0) : Pcr();
            stream.fragments.emplace_back(data.Sub(position, PIECE_SIZE), pts, data.size());
        }
        stream.bytes += data.size();
    }
    return stream;
}

/// ETSI EN 301 775: a data_identifier and four subtitle lines.
Stream_t const& Teletext()
{
    static auto const stream = [] {
        Bytes payload{0x10};
        for (int line = 0; line < 4; ++line)
            Test::Append(payload, Test::Join({{0x03, 0x2C, static_cast<uint8_t>(0xE0 | (7 + line)), 0xE4},
                                              Test::RandomBytes(42)}));
        return CutIntoPieces(payload);
    }();
    return stream;
}

/// SMPTE ST 2038: ten packets of 73 words each, as caption distribution packets would be. Each fills 100 bytes, and so
/// needs no word_align.
Stream_t const& Smpte2038()
{
    static auto const stream = [] {
        FieldWriter payload;
        for (int packet = 0; packet < 10; ++packet) {
            payload.Bits(0, 6);
            payload.Bits(0, 1);           // c_not_y_channel_flag
            payload.Bits(9 + packet, 11); // line_number
            payload.Bits(0, 12);          // horizontal_offset
            payload.Bits(0x161, 10);      // DID
            payload.Bits(0x101, 10);      // SDID
            payload.Bits(0x149, 10);      // data_count
            for (uint8_t const word : Test::RandomBytes(73))
                payload.Bits(0x100 | word, 10);
            payload.Bits(0x200, 10); // checksum_word
        }
        return CutIntoPieces(Bytes(payload.View().begin(), payload.View().end()));
    }();
    return stream;
}

/// An iteration is PES_PACKETS packets.
template <typename Put>
void Run(benchmark::State& state, Stream_t const& stream, Put put)
{
    AllocationCounter const allocations;
    for (auto _ : state) {
        for (Fragment const& fragment : stream.fragments)
            put(fragment);
    }
    allocations.Report(state);
    state.counters["bit/s"] = {8.0 * static_cast<double>(stream.bytes), benchmark::Counter::kIsIterationInvariantRate};
}

template <typename Defragmenter>
void Reassemble(benchmark::State& state, Stream_t const& stream)
{
    Defragmenter defragmenter;
    size_t units = 0;
    defragmenter.Subscribe([&units](AccessUnit const& unit) {
        benchmark::DoNotOptimize(unit.GetData().data());
        ++units;
    });
    Run(state, stream, [&](Fragment const& fragment) { defragmenter.PutFragment(fragment); });
    if (units != state.iterations() * PES_PACKETS)
        state.SkipWithError("a PES packet was not handed on once");
}

void TeletextReassembly(benchmark::State& state)
{
    Reassemble<EN301775Defragmenter>(state, Teletext());
}
BENCHMARK(TeletextReassembly);

void Smpte2038Reassembly(benchmark::State& state)
{
    Reassemble<Smpte2038Defragmenter>(state, Smpte2038());
}
BENCHMARK(Smpte2038Reassembly);

/// The peer: each piece copied into one buffer, which restarts with each PES packet.
void MemcpyOfTheSamePieces(benchmark::State& state, Stream_t const& stream)
{
    std::vector<unsigned char> buffer(8 * 1024);
    size_t position = 0;
    Run(state, stream, [&](Fragment const& fragment) {
        if (fragment.GetPts().IsValid())
            position = 0;
        std::memcpy(buffer.data() + position, fragment.GetData().data(), fragment.GetSize());
        benchmark::ClobberMemory();
        position += fragment.GetSize();
    });
}
BENCHMARK_CAPTURE(MemcpyOfTheSamePieces, Teletext, Teletext());
BENCHMARK_CAPTURE(MemcpyOfTheSamePieces, Smpte2038, Smpte2038());

} // namespace
} // namespace Vyr::Bench
