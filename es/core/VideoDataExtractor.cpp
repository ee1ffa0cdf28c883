/*
 * Keeps the listener lists and the current stream information of a video extractor, and measures
 * its bitrate. AddBytes feeds a calculator that a repeating scheduler event polls, and each result
 * goes to the bitrate listeners. Calculator, listeners and event share one block, which the
 * scheduled callback reaches through a weak pointer.
 */
#include <vyr/es/core/VideoDataExtractor.h>

#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/foundation/stats/BitrateCalculator.h>

#include <mutex>

namespace Vyr {

/// What the scheduler's thread touches. A call under way keeps it alive, so that it may outlive the extractor.
struct VideoDataExtractor::BitrateTimer {
    void CalculateBitrate()
    {
        // The flag is tested under the lock, so a call that reaches this point after the
        // destructor has set it delivers nothing.
        std::lock_guard const lock(mutex);
        if (!stopped)
            listeners(calculator.CalculateBitrate());
    }

    BitrateCalculator calculator;
    Qen::CDelegate<void(uint64_t)> listeners;
    Qen::CSchedule::CEvent event;
    std::recursive_mutex mutex; ///< Held through a delivery; recursive because a listener may unsubscribe.
    bool stopped = false;
};

VideoDataExtractor::VideoDataExtractor() : m_BitrateTimer(std::make_shared<BitrateTimer>())
{
    // The weak capture does not prolong the timer's life; the pointer locked inside holds it for
    // just one call.
    auto const poll = [weak = std::weak_ptr(m_BitrateTimer)] {
        if (auto const timer = weak.lock())
            timer->CalculateBitrate();
    };
    m_BitrateTimer->event = SharedScheduler::Instance().ScheduleEvent(poll, BITRATE_POLL_INTERVAL_MS, true);
}

VideoDataExtractor::~VideoDataExtractor()
{
    // After the cancel, taking the mutex waits for a delivery still running on another thread.
    m_BitrateTimer->event.Cancel();
    std::lock_guard const lock(m_BitrateTimer->mutex);
    m_BitrateTimer->stopped = true;
}

void VideoDataExtractor::Subscribe(Listener const& listener)
{
    m_Listeners.Subscribe(listener);
}

void VideoDataExtractor::Unsubscribe(Listener const& listener)
{
    m_Listeners.Unsubscribe(listener);
}

void VideoDataExtractor::SubscribeInfo(InfoListener const& listener)
{
    m_InfoListeners.Subscribe(listener);
}

void VideoDataExtractor::UnsubscribeInfo(InfoListener const& listener)
{
    m_InfoListeners.Unsubscribe(listener);
}

void VideoDataExtractor::SubscribeCcPacket(CcListener const& listener)
{
    m_CcListeners.Subscribe(listener);
}

void VideoDataExtractor::UnsubscribeCcPacket(CcListener const& listener)
{
    m_CcListeners.Unsubscribe(listener);
}

void VideoDataExtractor::SubscribeVideoBitrate(BitrateListener const& listener)
{
    m_BitrateTimer->listeners.Subscribe(listener);
}

void VideoDataExtractor::UnsubscribeVideoBitrate(BitrateListener const& listener)
{
    std::lock_guard const lock(m_BitrateTimer->mutex);
    m_BitrateTimer->listeners.Unsubscribe(listener);
}

void VideoDataExtractor::CalculateBitrate()
{
    m_BitrateTimer->CalculateBitrate();
}

void VideoDataExtractor::AddBytes(size_t count)
{
    m_BitrateTimer->calculator.AddBytes(count);
}

bool VideoDataExtractor::UpdateInfo(VideoCodecInfo_t const& info)
{
    // Equal information is neither stored nor announced, so listeners hear only of changes.
    if (info == m_Info)
        return false;
    m_Info = info;
    m_InfoListeners(m_Info);
    return true;
}

} // namespace Vyr
