#include "bench/es/Pieces.h"
#include "support/Files.h"
#include "support/Generate.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/audio/Eac3.h>
#include <vyr/es/audio/Mpeg2Audio.h>

#include <cstring>
#include <string>

namespace Vyr::Bench {
namespace {

/// Ten seconds of sound in one format, cut as a transport stream would.
std::vector<Fragment> Encode(std::string const& arguments)
{
    return CutIntoPieces(ByteSlice::CopyOf(
        Test::ReadFile(Test::Ffmpeg("-f lavfi -i anoisesrc=d=10:c=pink:seed=1 " + arguments, "bin"))));
}

/// The framing alone: each frame is counted, not parsed.
template <typename DefragmenterType>
void AudioFraming(benchmark::State& state, std::string const& arguments)
{
    auto const fragments = Encode(arguments);
    struct Sink_t {
        void PutAu(AccessUnit const&) { ++frames; }
        size_t frames = 0;
    } sink;
    DefragmenterType defragmenter;
    defragmenter.Subscribe({&sink, &Sink_t::PutAu});
    PutPieces(state, fragments, [&](Fragment const& fragment) { defragmenter.PutFragment(fragment); });
    state.counters["frames"] = benchmark::Counter(double(sink.frames), benchmark::Counter::kAvgIterations);
}
void AdtsFraming(benchmark::State& state)
{
    AudioFraming<AdtsDefragmenter>(state, "-ac 2 -c:a aac -b:a 256k -f adts");
}
BENCHMARK(AdtsFraming);

void Mp2Framing(benchmark::State& state)
{
    AudioFraming<Mpeg2AudioDefragmenter>(state, "-ac 2 -c:a mp2 -b:a 384k -f mp2");
}
BENCHMARK(Mp2Framing);

void Ac3Framing(benchmark::State& state)
{
    AudioFraming<Eac3Defragmenter>(state, "-ac 6 -c:a ac3 -b:a 448k -f ac3");
}
BENCHMARK(Ac3Framing);

void MemcpyOfTheSameSound(benchmark::State& state)
{
    auto const fragments = Encode("-ac 2 -c:a aac -b:a 256k -f adts");
    std::vector<unsigned char> frame(8192);
    size_t position = 0;
    PutPieces(state, fragments, [&](Fragment const& fragment) {
        std::memcpy(frame.data() + position, fragment.GetData().data(), fragment.GetSize());
        benchmark::ClobberMemory();
        position = position + 2 * PIECE_SIZE < frame.size() ? position + PIECE_SIZE : 0;
    });
}
BENCHMARK(MemcpyOfTheSameSound);

} // namespace
} // namespace Vyr::Bench
