#include <vyr/foundation/sched/SharedThreadPool.h>

#include <algorithm>
#include <thread>

namespace Vyr {

SharedThreadPool::SharedThreadPool()
{
    Qen::CThread::Body const body{this, &SharedThreadPool::ThreadFunction};
    unsigned const workerCount = std::max(std::thread::hardware_concurrency(), 1u);
    for (unsigned i = 0; i < workerCount; ++i)
        m_Workers.emplace_back(body, "VYR-ShrdThrdPl").Run();
}

SharedThreadPool::~SharedThreadPool()
{
    std::lock_guard const lock(m_Mutex);
    m_Stop = true;
    m_JobAvailable.notify_all();
}

std::future<void> SharedThreadPool::SubmitJob(std::function<void()> job)
{
    static SharedThreadPool pool;

    std::lock_guard const lock(pool.m_Mutex);
    auto future = pool.m_Jobs.emplace_back(std::move(job)).get_future();
    pool.m_JobAvailable.notify_one();
    return future;
}

bool SharedThreadPool::ThreadFunction()
{
    std::unique_lock lock(m_Mutex);
    m_JobAvailable.wait(lock, [this] { return m_Stop || !m_Jobs.empty(); });
    if (m_Stop)
        return false;
    std::packaged_task<void()> job = std::move(m_Jobs.front());
    m_Jobs.pop_front();
    lock.unlock();

    job();
    return true;
}

} // namespace Vyr
