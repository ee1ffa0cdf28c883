#include "bench/es/Pieces.h"
#include "support/Files.h"
#include "support/Generate.h"

#include <vyr/es/avc/AvcDataExtractor.h>
#include <vyr/es/avc/AvcDefragmenter.h>

#include <cstring>

namespace Vyr::Bench {
namespace {

/// A second of 720p at about 7 Mbit/s, cut as a transport stream would.
std::vector<Fragment> const& GetFragments()
{
    static auto const fragments = CutIntoPieces(
        ByteSlice::CopyOf(Test::ReadFile(Test::Ffmpeg("-f lavfi -i testsrc2=s=1280x720:r=25:d=1,noise=alls=20:allf=t "
                                                      "-c:v libx264 -preset veryfast -aud 1 -b:v 10M -maxrate 10M "
                                                      "-bufsize 2M",
                                                      "h264"))));
    return fragments;
}

template <typename Put>
void Run(benchmark::State& state, Put put)
{
    PutPieces(state, GetFragments(), put);
}

void AvcFramingAndExtraction(benchmark::State& state)
{
    AvcDataExtractor extractor;
    AvcDefragmenter defragmenter;
    defragmenter.Subscribe({&extractor, &AvcDataExtractor::PutAu});
    extractor.Subscribe([](VideoAccessUnit const& unit) { benchmark::DoNotOptimize(unit.GetFrameType()); });
    Run(state, [&](Fragment const& fragment) { defragmenter.PutFragment(fragment); });
}
BENCHMARK(AvcFramingAndExtraction);

void MemcpyOfTheSamePieces(benchmark::State& state)
{
    std::vector<unsigned char> picture(300 * PIECE_SIZE);
    size_t position = 0;
    Run(state, [&](Fragment const& fragment) {
        std::memcpy(picture.data() + position, fragment.GetData().data(), fragment.GetSize());
        benchmark::ClobberMemory();
        position = position + PIECE_SIZE < picture.size() ? position + PIECE_SIZE : 0;
    });
}
BENCHMARK(MemcpyOfTheSamePieces);

} // namespace
} // namespace Vyr::Bench
