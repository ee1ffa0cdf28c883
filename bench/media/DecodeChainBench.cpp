#include "support/Files.h"
#include "support/Generate.h"
#include "support/Process.h"
#include "support/TsPlayback.h"

#include <vyr/media/codec/VideoDecodeChain.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace Vyr::Bench {
namespace {

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// The CPU time of an ffmpeg run.
double RunFfmpeg(std::string const& arguments)
{
    double const before = CpuSeconds(RUSAGE_CHILDREN);
    Test::CommandOutput("ffmpeg -v quiet " + arguments);
    return CpuSeconds(RUSAGE_CHILDREN) - before;
}

/// 1080p at 10 Mbit/s on one thread, from the payloads of transport packets. The peer is `ffmpeg -f null`, less the
/// time that it takes to start and to probe the stream.
void DecodeAvc(benchmark::State& state)
{
    std::string const path = Test::Ffmpeg(
        "-f lavfi -i testsrc2=s=1920x1080:r=25:d=6,noise=alls=6:allf=t -c:v libx264 -preset veryfast -b:v 10M", "ts");
    std::vector<Fragment> const fragments = Test::FragmentsOf(Test::ReadFile(path), 0x100);
    std::string const input = "-threads 1 -i " + Test::Quote(path);

    double ours = 0;
    double theirs = 0;
    int64_t pictureCount = 0;
    for (auto _ : state) {
        double const before = CpuSeconds(RUSAGE_SELF);
        VideoDecodeChain chain;
        chain.SubscribePicture([&](Picture const&) { ++pictureCount; });
        chain.Configure({.codec = VideoDecodeChain::Codec_e::Avc, .decoderParam = 1});
        for (Fragment const& fragment : fragments)
            chain.PutFragment(fragment);
        chain.Drain();
        ours += CpuSeconds(RUSAGE_SELF) - before;

        state.PauseTiming();
        theirs += RunFfmpeg(input + " -f null -") - RunFfmpeg(input + " -frames:v 0 -f null -");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(pictureCount);
    state.counters["cpu_vs_ffmpeg"] = ours / theirs;
}
BENCHMARK(DecodeAvc)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
