#pragma once

#include <vyr/es/core/CcPacket.h>
#include <vyr/es/core/VideoAccessUnit.h>

#include <qen/Delegate.h>

#include <memory>

namespace Vyr {

/// Reads the headers of one codec's access units, and publishes the stream's parameters when they change, its
/// captions, its bitrate, and every unit together with those parameters.
///
/// One thread calls PutAu at a time, and subscribers run inside it. Bitrate subscribers are the exception: they run
/// on the shared scheduler's thread, from construction on and whether or not units arrive. The destructor and
/// UnsubscribeVideoBitrate wait for such a call to end.
class VYR_API VideoDataExtractor {
public:
    using Listener = Qen::CFunctor<void(VideoAccessUnit const&)>;
    using InfoListener = Qen::CFunctor<void(VideoCodecInfo_t const&)>;
    using BitrateListener = Qen::CFunctor<void(uint64_t)>; ///< In bits per second.
    using CcListener = Qen::CFunctor<void(CcPacket_t const&)>;

    static constexpr uint64_t BITRATE_POLL_INTERVAL_MS = 2000;

    VideoDataExtractor();
    VideoDataExtractor(VideoDataExtractor const&) = delete;
    VideoDataExtractor& operator=(VideoDataExtractor const&) = delete;
    virtual ~VideoDataExtractor();

    /// A unit of another codec's class is dropped.
    virtual void PutAu(AccessUnit const& unit) = 0;

    virtual void Subscribe(Listener const& listener);
    virtual void Unsubscribe(Listener const& listener);
    virtual void SubscribeInfo(InfoListener const& listener);
    virtual void UnsubscribeInfo(InfoListener const& listener);
    virtual void SubscribeVideoBitrate(BitrateListener const& listener);
    virtual void UnsubscribeVideoBitrate(BitrateListener const& listener);
    virtual void SubscribeCcPacket(CcListener const& listener);
    virtual void UnsubscribeCcPacket(CcListener const& listener);

    /// What the timer calls: publishes the bitrate since the call before. Any thread may call it too.
    void CalculateBitrate();

protected:
    /// The parameters last published.
    VideoCodecInfo_t const& GetInfo() const { return m_Info; }
    /// Stores and publishes the parameters when they differ from GetInfo(), and tells whether they did.
    bool UpdateInfo(VideoCodecInfo_t const& info);
    /// Counts bytes towards the bitrate.
    void AddBytes(size_t count);
    void PublishCcPacket(CcPacket_t const& packet) { m_CcListeners(packet); }
    void Publish(VideoAccessUnit const& unit) { m_Listeners(unit); }

private:
    struct BitrateTimer;

    Qen::CDelegate<void(VideoAccessUnit const&)> m_Listeners;
    Qen::CDelegate<void(VideoCodecInfo_t const&)> m_InfoListeners;
    Qen::CDelegate<void(CcPacket_t const&)> m_CcListeners;
    VideoCodecInfo_t m_Info;
    std::shared_ptr<BitrateTimer> m_BitrateTimer;
};

} // namespace Vyr
