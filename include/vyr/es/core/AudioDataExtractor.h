#pragma once

#include <vyr/es/core/AudioAccessUnit.h>
#include <vyr/es/core/AudioBitrateMeter.h>

#include <qen/Delegate.h>

namespace Vyr {

/// Reads the headers of one codec's access units, and publishes the stream's parameters when they change, its
/// bitrate, and every unit together with those parameters.
///
/// One thread calls PutAu at a time, and all subscribers run inside it.
class VYR_API AudioDataExtractor {
public:
    using Listener = Qen::CFunctor<void(AudioAccessUnit const&)>;
    using InfoListener = Qen::CFunctor<void(AudioCodecInfo_t const&)>;
    using BitrateListener = Qen::CFunctor<void(uint64_t)>; ///< In bits per second.

    AudioDataExtractor() = default;
    AudioDataExtractor(AudioDataExtractor const&) = delete;
    AudioDataExtractor& operator=(AudioDataExtractor const&) = delete;
    virtual ~AudioDataExtractor();

    /// A unit of another codec's class is dropped.
    virtual void PutAu(AccessUnit const& unit) = 0;

    virtual void Subscribe(Listener const& listener);
    virtual void Unsubscribe(Listener const& listener);
    virtual void SubscribeInfo(InfoListener const& listener);
    virtual void UnsubscribeInfo(InfoListener const& listener);
    virtual void SubscribeBitrate(BitrateListener const& listener);
    virtual void UnsubscribeBitrate(BitrateListener const& listener);

protected:
    explicit AudioDataExtractor(AudioBitrateMeter::Report_e report) : m_BitrateMeter(report) {}

    /// The parameters last published.
    AudioCodecInfo_t const& GetInfo() const { return m_Info; }
    /// Stores and publishes the parameters when they differ from GetInfo(), and tells whether they did.
    bool UpdateInfo(AudioCodecInfo_t const& info);
    /// Counts a unit at the sample rate of GetInfo(), and publishes the bitrate when that is due.
    void MeasureBitrate(uint64_t bytes, uint64_t sampleCount);
    void Publish(AudioAccessUnit const& unit) { m_Listeners(unit); }
    /// Publishes the unit together with GetInfo().
    void Publish(AccessUnit const& unit, uint64_t sampleCount) { Publish(AudioAccessUnit(unit, m_Info, sampleCount)); }

private:
    Qen::CDelegate<void(AudioAccessUnit const&)> m_Listeners;
    Qen::CDelegate<void(AudioCodecInfo_t const&)> m_InfoListeners;
    Qen::CDelegate<void(uint64_t)> m_BitrateListeners;
    AudioCodecInfo_t m_Info;
    AudioBitrateMeter m_BitrateMeter{AudioBitrateMeter::Report_e::Always};
};

} // namespace Vyr
