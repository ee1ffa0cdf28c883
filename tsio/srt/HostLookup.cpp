/*
 * Resolves a host on a detached thread, so that a caller can give up waiting while the resolver
 * still runs. The state is shared between the object and the thread and lives until both have let
 * go of it. Wait returns once an answer or an abandonment is recorded under the mutex.
 */
#include "tsio/srt/HostLookup.h"

#include <qen/Address.h>
#include <qen/Condition.h>
#include <qen/Log.h>
#include <vyr/tsio/srt/SrtUri.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace Vyr {
namespace {

/// Look-ups under way, abandoned ones included: a resolver that never answers keeps each of them for minutes.
constexpr int MAX_LOOKUP_THREADS = 16;
std::atomic<int> s_LookupThreads = 0;

} // namespace

struct HostLookup::State_t {
    std::mutex mutex; ///< guards all below
    Qen::CCondition ended;
    bool answered = false;
    bool abandoned = false;
    bool resolved = false;
    std::string address;

    void Resolve(std::string const& host)
    {
        std::string found;
        // Runs without the mutex, so that Abandon and Wait can get in while the resolver blocks.
        bool const result = ResolveSrtRemoteHostToIpv4(host, found);
        std::lock_guard const lock(mutex);
        resolved = result;
        address = std::move(found);
        answered = true;
        ended.NotifyAll();
    }
};

HostLookup::HostLookup(std::string const& host) : m_State(std::make_shared<State_t>())
{
    if (Qen::CIpAddress(host).IsValid()) {
        m_State->Resolve(host); // nothing to look up
        return;
    }
    // Counted before the check, so that two callers cannot both take the last place: with 16 under
    // way the count becomes 17 and is taken back.
    if (++s_LookupThreads > MAX_LOOKUP_THREADS) {
        --s_LookupThreads;
        Qen::MyPrintf("%s()%d: Could not resolve SRT remote host '%s': %s", "HostLookup", __LINE__, host.c_str(),
                      "too many look-ups under way");
        std::lock_guard const lock(m_State->mutex);
        m_State->answered = true;
        return;
    }
    try {
        // Both captures are copies, because the thread may outlive this object and the caller's
        // string.
        std::thread([state = m_State, host] {
            state->Resolve(host);
            --s_LookupThreads;
        }).detach();
    } catch (std::system_error const&) {
        --s_LookupThreads;
        m_State->Resolve(host); // no thread to be had: the caller waits for the resolver after all
    }
}

bool HostLookup::Wait(std::string& address)
{
    std::unique_lock lock(m_State->mutex);
    m_State->ended.Wait(lock, [this] { return m_State->answered || m_State->abandoned; });
    // Abandonment wins over an answer that is already there. The caller's address is left alone on
    // false.
    if (m_State->abandoned || !m_State->resolved)
        return false;
    address = m_State->address;
    return true;
}

void HostLookup::Abandon()
{
    std::lock_guard const lock(m_State->mutex);
    m_State->abandoned = true;
    m_State->ended.NotifyAll();
}

} // namespace Vyr
