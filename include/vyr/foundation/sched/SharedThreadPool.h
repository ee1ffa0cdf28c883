#pragma once

#include <qen/Thread.h>
#include <vyr/Export.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace Vyr {

/// The process-wide workers "VYR-ShrdThrdPl", one per hardware thread, which start jobs in the order submitted.
class VYR_API SharedThreadPool {
public:
    /// Thread-safe. The first call starts the workers, with the caller's priority and scheduling policy. The future
    /// carries what the job throws, and a broken promise when the process exits before the job has begun.
    static std::future<void> SubmitJob(std::function<void()> job);

private:
    SharedThreadPool();
    ~SharedThreadPool();

    bool ThreadFunction();

    std::mutex m_Mutex; ///< Guards m_Jobs and m_Stop.
    std::condition_variable m_JobAvailable;
    std::deque<std::packaged_task<void()>> m_Jobs;
    bool m_Stop = false;
    std::deque<Qen::CThread> m_Workers;
};

} // namespace Vyr
