/*
 * Merges the packets of two paths into one stream. Put feeds a PathMerger under m_Mutex and wakes
 * the switcher's thread once a packet is due; ProcessThread takes one packet per call and runs the
 * listeners with the lock released. Stop drains the merger and delivers the rest on the caller's
 * thread, and Configure swaps the merger between a Stop and a Start.
 */
#include <vyr/net/repair/RtpSeamlessSwitcher.h>

#include "net/repair/PathMerger.h"

namespace Vyr {
namespace {

/// Paths are in sync within the window and a twentieth more, for a small skew between them; without arrival times a
/// path falls silent after twenty windows of the other's packets.
PathMerger::Limits_t LimitsFor(RtpSeamlessSwitcher::SeamlessRtpConfig_t const& config)
{
    size_t const window = config.SyncWindow;
    // A window of 100 gives a threshold of 105 and a limit of 2005. The division truncates, so a
    // window below 20 gets no extra.
    return {.syncThreshold = window + window / 20, .queueLimit = 20 * window + 5};
}

RtpSeamlessSwitcher::SeamlessRtpStatus_t Describe(PathMerger const& merger)
{
    auto const depth = [&](size_t path) {
        // Clamped, since a plain cast to 16 bits would turn a depth of 70000 into 4464.
        return static_cast<uint16_t>(std::min<size_t>(merger.GetDepth(path), UINT16_MAX));
    };
    return {static_cast<uint32_t>(merger.GetActivePath() + 1),
            merger.IsAligned(),
            {depth(0)},
            {depth(1)},
            merger.GetOverflows()};
}

} // namespace

RtpSeamlessSwitcher::RtpSeamlessSwitcher()
    : m_Merger(std::make_unique<PathMerger>(LimitsFor(m_Config))),
      m_Thread({this, &RtpSeamlessSwitcher::ProcessThread}, "VYR-RtpSwitcher")
{}

RtpSeamlessSwitcher::~RtpSeamlessSwitcher() = default;

void RtpSeamlessSwitcher::Start()
{
    std::lock_guard const lock(m_Mutex);
    m_Stopped = false;
    m_Thread.Run();
}

void RtpSeamlessSwitcher::Stop()
{
    std::unique_lock lock(m_Mutex);
    // Set under the same lock as the drain, so that Put can add nothing after it.
    if (std::exchange(m_Stopped, true))
        return;
    auto remaining = m_Merger->Drain();
    lock.unlock();

    // The thread needs the mutex to leave its wait, hence the unlock before this. The drained
    // packets go out only after the pause, behind one that the thread had already taken.
    m_Wake.NotifyOne();
    m_Thread.PauseAndWait();
    for (RtpPacketPtr& packet : remaining)
        m_PacketListeners(std::move(packet));
}

void RtpSeamlessSwitcher::Configure(SeamlessRtpConfig_t const& config)
{
    // An equal configuration changes nothing; a different one also starts a switcher that was
    // stopped.
    if (config == m_Config)
        return;
    Stop();
    m_Config = config;
    {
        std::lock_guard const lock(m_Mutex);
        *m_Merger = PathMerger(LimitsFor(config));
    }
    Start();
}

RtpSeamlessSwitcher::SeamlessRtpStatus_t RtpSeamlessSwitcher::GetStatus()
{
    std::lock_guard const lock(m_Mutex);
    SeamlessRtpStatus_t status = m_Status;
    status.DroppedPackets = m_Merger->GetOverflows();
    // Reading clears the flags, so each tells whether its path had packets since the previous
    // call.
    status.Path1.PacketsSeen = std::exchange(m_PacketsSeen[0], false);
    status.Path2.PacketsSeen = std::exchange(m_PacketsSeen[1], false);
    return status;
}

void RtpSeamlessSwitcher::Put(size_t path, std::span<RtpPacketPtr const> run)
{
    if (run.empty())
        return;
    std::unique_lock lock(m_Mutex);
    // Noted before the check, so that a stopped switcher still shows which paths receive.
    m_PacketsSeen[path] = true;
    if (m_Stopped)
        return;
    m_Merger->Put(path, run);
    if (m_Merger->IsPacketDue()) {
        lock.unlock();
        m_Wake.NotifyOne();
    }
}

bool RtpSeamlessSwitcher::ProcessThread()
{
    std::unique_lock lock(m_Mutex);
    if (!m_Wake.Wait(lock, [this] { return m_Stopped || m_Merger->IsPacketDue(); }) || m_Stopped)
        return false;
    RtpPacketPtr packet = m_Merger->Take();
    // Copied under the lock, because Deliver uses it after the unlock.
    SeamlessRtpStatus_t const status = m_Status = Describe(*m_Merger);
    lock.unlock();

    if (packet)
        Deliver(std::move(packet), status);
    return true;
}

void RtpSeamlessSwitcher::Deliver(RtpPacketPtr packet, SeamlessRtpStatus_t const& status)
{
    // Overwrites the arrival time in the packet itself, so listeners see when it left the
    // switcher, not when it came in.
    if (auto const* const arrived = packet ? packet->AsArrival() : nullptr)
        const_cast<ArrivalRtpPacket*>(arrived)->SetArrivalRaw(Qen::Time::GetTicks27M());
    m_PacketListeners(std::move(packet));
    if (std::exchange(m_ReportedStatus, status) != status)
        m_StatusListeners(status);
}

} // namespace Vyr
