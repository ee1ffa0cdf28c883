#include <qen/FileDescriptor.h>

#include <qen/Thread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory_resource>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Qen {
namespace {

/// Becomes readable, for good, when the calling CThread is cancelled.
class CancelSignal {
public:
    /// Negative, which poll ignores, on a thread that cannot be cancelled.
    static int GetDescriptor()
    {
        if (!CThread::GetStopToken().stop_possible())
            return -1;
        thread_local CancelSignal const signal;
        return signal.m_Event.Get();
    }

private:
    struct Raise_t {
        int fd;
        void operator()() const { eventfd_write(fd, 1); }
    };

    CFileDescriptor m_Event{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::stop_callback<Raise_t> m_OnCancel{CThread::GetStopToken(), Raise_t{m_Event.Get()}};
};

/// The last entry of `polled` is the cancel signal.
int PollThroughSignals(std::span<pollfd> polled, uint32_t timeoutMs)
{
    using namespace std::chrono;
    // A thread that found no descriptor left for its signal has to look for a cancellation itself.
    constexpr int64_t UNSIGNALLED_STEP_MS = 50;
    bool const unsignalled = polled.back().fd < 0 && CThread::GetStopToken().stop_possible();
    int64_t const step = unsignalled ? UNSIGNALLED_STEP_MS : INT_MAX;

    auto const deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        int64_t const left =
            timeoutMs == WAIT_FOREVER ? INT64_MAX : ceil<milliseconds>(deadline - steady_clock::now()).count();
        int const result = poll(polled.data(), polled.size(), static_cast<int>(std::clamp<int64_t>(left, 0, step)));
        bool const early = result == 0 ? left > step : result < 0 && errno == EINTR;
        if (!early || CThread::IsCancelled())
            return result;
    }
}

} // namespace

void CFileDescriptor::Close()
{
    if (IsValid())
        close(std::exchange(m_Fd, -1));
}

WaitResult_e WaitReadable(std::span<int const> fds, uint32_t timeoutMs, std::vector<int>* ready)
{
    std::array<pollfd, 8> storage; // enough for the usual wait, which then allocates nothing
    std::pmr::monotonic_buffer_resource memory(storage.data(), sizeof storage);
    std::pmr::vector<pollfd> polled(&memory);
    polled.reserve(fds.size() + 1);
    for (int const fd : fds)
        polled.push_back({fd, POLLIN, 0});
    polled.push_back({CancelSignal::GetDescriptor(), POLLIN, 0});
    if (ready)
        ready->clear();

    int const result = PollThroughSignals(polled, timeoutMs);
    if (CThread::IsCancelled())
        return WaitResult_e::Cancelled;
    if (result <= 0)
        return result == 0 ? WaitResult_e::TimedOut : WaitResult_e::Failed;
    for (pollfd const& entry : polled) {
        if (entry.revents & POLLNVAL)
            return WaitResult_e::Failed;
        if (entry.revents != 0 && ready)
            ready->push_back(entry.fd);
    }
    return WaitResult_e::Ready;
}

} // namespace Qen
