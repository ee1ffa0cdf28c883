#include "support/Slices.h"

#include <vyr/foundation/bits/BitstreamReader.h>

#include <benchmark/benchmark.h>

namespace Vyr::Bench {
namespace {

/// Overrides the step to the next byte, as the readers of escaped video syntax do.
class OverridingReader : public BitstreamReader {
public:
    using BitstreamReader::BitstreamReader;

private:
    void AdvanceByte() override { BitstreamReader::AdvanceByte(); }
};

/// The peer: the same fields, put together one bit at a time.
class BitByBitReader : public BitstreamReader {
public:
    using BitstreamReader::BitstreamReader;

    uint32_t GetBits(size_t count)
    {
        uint32_t value = 0;
        while (count-- != 0)
            value = value << 1 | (GetBit() ? 1 : 0);
        return value;
    }
};

template <typename Reader>
void ReadFields(benchmark::State& state)
{
    ByteSlice const bytes = Test::ToSlice(Test::RandomBytes(4096));
    auto const width = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        Reader reader(bytes);
        uint32_t sum = 0;
        while (reader.GetBitsRemaining() >= width)
            sum += reader.GetBits(width);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ReadFields<BitstreamReader>)->Arg(13)->Arg(32);
BENCHMARK(ReadFields<OverridingReader>)->Arg(13)->Arg(32);
BENCHMARK(ReadFields<BitByBitReader>)->Arg(13)->Arg(32);

void SkipBits(benchmark::State& state)
{
    ByteSlice const bytes(1 << 20);
    for (auto _ : state) {
        BitstreamReader reader(bytes);
        reader.SkipBits(static_cast<size_t>(state.range(0)));
        benchmark::DoNotOptimize(reader.GetBitsParsed());
    }
}
BENCHMARK(SkipBits)->Arg(11)->Arg(8'000'003);

} // namespace
} // namespace Vyr::Bench
