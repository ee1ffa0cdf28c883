#pragma once

#include <qen/Delegate.h>
#include <qen/Thread.h>
#include <vyr/media/picture/Picture.h>
#include <vyr/media/sound/Sound.h>

namespace Vyr {

/// A lip-sync pattern: black and silence, and once a second one white picture with a full-scale 2 kHz tone. Each
/// picture comes with exactly its share of 48 kHz mono sound.
///
/// Subscribers run on the thread "VYR-SyncGen" and set the pace. The two pictures are delivered again and again: do not
/// write into them.
class VYR_API SyncPatGenerator : public Qen::CPublisher<void(Picture const&, Sound const&)> {
public:
    /// Sets the pixel format in `info` itself to Yuv420p. Without a frame rate nothing is generated.
    explicit SyncPatGenerator(std::shared_ptr<PictureInfo_t> info);

    /// Goes on where Stop left off.
    void Start() { m_Thread.Run(); }
    /// Does not wait for a delivery that is under way; the destructor does.
    void Stop() { m_Thread.Pause(); }

private:
    bool Generate();

    std::shared_ptr<PictureInfo_t> const m_Info;
    Picture m_Black;
    Picture m_White;
    uint64_t m_FrameIndex = 0;
    uint64_t m_LastFlash = 0; ///< In 90 kHz ticks that do not wrap.
    Qen::CThread m_Thread;
};

} // namespace Vyr
