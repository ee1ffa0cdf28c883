#include "support/Generate.h"
#include "support/Network.h"
#include "support/Paths.h"
#include "support/Process.h"

#include <benchmark/benchmark.h>
#include <qen/Datagram.h>

#include <cmath>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

// The two example hosts, each beside its peer. In both, "ratio" should be 0.5 or less.

namespace Vyr::Bench {
namespace {

using Test::Quote;

constexpr double BITRATE = 20e6;

/// H.264 at 1080p and AAC in a multiplex of 20 Mbit/s.
std::string Multiplex(int seconds)
{
    std::string const seed = Test::Ffmpeg("-f lavfi -i testsrc2=s=1920x1080:r=25:d=4,noise=alls=20:allf=t "
                                          "-f lavfi -i sine=r=48000:d=4 -c:v libx264 -preset ultrafast -b:v 19M "
                                          "-maxrate 19M -bufsize 4M -c:a aac -ac 2",
                                          "mkv");
    return Test::Ffmpeg("-stream_loop -1 -i " + Quote(seed) + " -c copy -muxrate 20M -t " + std::to_string(seconds),
                        "ts");
}

struct Usage_t {
    double cpuSeconds;
    double peakMebibytes;
};

Usage_t Measure(std::string const& command)
{
    std::string const line = "exec " + command + " </dev/null >/dev/null 2>&1";
    pid_t const child = fork();
    if (child == 0)
        _exit(execl("/bin/sh", "sh", "-c", line.c_str(), nullptr));
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0 || status != 0)
        throw std::runtime_error("failed: " + command);
    auto const seconds = [](timeval const& time) { return double(time.tv_sec) + double(time.tv_usec) * 1e-6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_maxrss) / 1024};
}

void ReceiveAFileOf500Megabytes(benchmark::State& state)
{
    std::string const file = Quote(Multiplex(200));
    double ours = 0, peer = 0, peak = 0;
    for (auto _ : state) {
        peer += Measure("ffmpeg -i " + file + " -map 0 -c copy -f null -").cpuSeconds;
        Usage_t const usage = Measure(Quote(Test::BuildPath("bin/vyr-receive")) + ' ' + file);
        ours += usage.cpuSeconds;
        peak = std::max(peak, usage.peakMebibytes);
    }
    state.counters = {{"cpu_s", {ours, benchmark::Counter::kAvgIterations}},
                      {"ffmpeg_cpu_s", {peer, benchmark::Counter::kAvgIterations}},
                      {"ratio", ours / peer},
                      {"peak_MiB", peak}};
}
BENCHMARK(ReceiveAFileOf500Megabytes)->Iterations(5)->Unit(benchmark::kMillisecond);

/// When the kernel received the next datagram that waits, in nanoseconds.
std::optional<int64_t> TakeReceiveTime(int socket)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{.msg_control = control, .msg_controllen = sizeof control};
    if (recvmsg(socket, &message, MSG_DONTWAIT) < 0)
        return std::nullopt;
    timespec time;
    std::memcpy(&time, control + CMSG_LEN(0), sizeof time);
    return time.tv_sec * 1'000'000'000 + time.tv_nsec;
}

/// The 99th percentile of the error in the gaps between a sender's datagrams, in microseconds. The command lacks only
/// the destination's address and port.
double MeasureGapError(std::string const& command)
{
    Qen::CDatagramReceive const receiver(Qen::CIpAddress("127.0.0.1"), Test::FreeUdpPort());
    int const socket = receiver.GetDescriptor();
    for (auto const& [option, value] : {std::pair(SO_RCVBUF, 4 << 20), std::pair(SO_TIMESTAMPNS, 1)})
        setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);

    // The socket is emptied now and then, so that no datagram has to wake this thread.
    std::vector<int64_t> times;
    Test::ChildProcess sender(command + "127.0.0.1:" + std::to_string(receiver.GetPort()));
    for (bool running = true; running; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        running = sender.IsRunning();
        while (auto const time = TakeReceiveTime(socket))
            times.push_back(*time);
    }
    if (times.size() < 1000)
        throw std::runtime_error("failed: " + command + '\n' + sender.Err());

    std::vector<double> errors;
    for (size_t i = 1; i < times.size(); ++i)
        errors.push_back(std::abs(double(times[i] - times[i - 1]) / 1000 - 1316 * 8e6 / BITRATE));
    std::ranges::sort(errors);
    return errors[errors.size() * 99 / 100];
}

void SendEvenlyAt20Megabits(benchmark::State& state)
{
    // multicat plays by an index that lies beside the file.
    std::string const file = Quote(Multiplex(5));
    Test::CommandOutput("ingests -p 256 " + file);
    for (auto _ : state) {
        double const ours = MeasureGapError(Quote(Test::BuildPath("bin/vyr-send")) + ' ' + file + " rtp://");
        double const peer = MeasureGapError("multicat " + file + ' ');
        state.counters = {{"p99_us", ours}, {"multicat_p99_us", peer}, {"ratio", ours / peer}};
    }
}
BENCHMARK(SendEvenlyAt20Megabits)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
