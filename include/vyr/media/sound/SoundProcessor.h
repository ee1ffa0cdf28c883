#pragma once

#include <qen/Delegate.h>
#include <vyr/media/sound/Sound.h>

namespace Vyr {

/// A stage that takes sounds in and hands sounds to its subscribers, on the caller's thread. One thread drives it at a
/// time.
class VYR_API SoundProcessor : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(Sound const&)>;

    /// How a layout is mixed down to stereo. The first three give the same, standard mix.
    enum class MixMode_e : uint32_t {
        Auto,
        LtRt,
        LoRo,
        FirstChannel, ///< Plane 0 on both outputs.
        LeftSide,     ///< The left side of the standard mix on both outputs.
        RightSide,
    };

    virtual ~SoundProcessor();

    virtual void PutSound(Sound const& sound) = 0;
    /// Delivers what the processor holds and can deliver.
    virtual void Drain() = 0;

    virtual void Subscribe(Listener const& listener);
    virtual void Unsubscribe(Listener const& listener);

protected:
    void Publish(Sound const& sound) const { m_Listeners(sound); }

private:
    Qen::CDelegate<void(Sound const&)> m_Listeners;
};

/// Resamples and keeps the layout. A product of the plug-in "ffmpeg", which goes on working after Drain.
class VYR_API SoundSampleRateConverter : public SoundProcessor {
public:
    /// In Hz. Call it before the first sound.
    virtual void ConfigureOutput(uint32_t sampleRate) = 0;
};

} // namespace Vyr
