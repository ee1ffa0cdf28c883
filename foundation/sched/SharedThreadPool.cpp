/*
 * Runs submitted jobs on a fixed set of workers, oldest job first. SubmitJob queues a job in a
 * pool built on first use and returns its future; ThreadFunction handles one job per call and
 * returns false once the pool stops.
 */
#include <vyr/foundation/sched/SharedThreadPool.h>

#include <algorithm>
#include <thread>

namespace Vyr {

SharedThreadPool::SharedThreadPool()
{
    Qen::CThread::Body const body{this, &SharedThreadPool::ThreadFunction};
    // The standard allows 0 here for "unknown", which would leave jobs without a worker.
    unsigned const workerCount = std::max(std::thread::hardware_concurrency(), 1u);
    for (unsigned i = 0; i < workerCount; ++i)
        m_Workers.emplace_back(body, "VYR-ShrdThrdPl").Run();
}

SharedThreadPool::~SharedThreadPool()
{
    // Their promises are broken before the workers are joined, since a running job may be waiting for one.
    decltype(m_Jobs) dropped;
    // Locked after `dropped` is declared, so the mutex is released before the jobs' captures are
    // destroyed.
    std::lock_guard const lock(m_Mutex);
    dropped.swap(m_Jobs);
    m_Stop = true;
    m_JobAvailable.notify_all();
}

std::future<void> SharedThreadPool::SubmitJob(std::function<void()> job)
{
    static SharedThreadPool pool;

    std::packaged_task<void()> task(std::move(job));
    auto future = task.get_future();
    std::lock_guard const lock(pool.m_Mutex);
    // Once stopped, the task dies unqueued and its future reports a broken promise instead of
    // blocking.
    if (!pool.m_Stop) {
        pool.m_Jobs.push_back(std::move(task));
        pool.m_JobAvailable.notify_one();
    }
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
    // A job may submit others, which needs this mutex.
    lock.unlock();

    job();
    return true;
}

} // namespace Vyr
