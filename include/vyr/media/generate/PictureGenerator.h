#pragma once

#include <qen/Delegate.h>
#include <qen/Thread.h>
#include <vyr/media/picture/Picture.h>

namespace Vyr {

/// Hands out new, unpainted pictures for its subscribers to draw into and keep, stamped from 0 at their frame rate.
///
/// Subscribers run on the thread "VYR-GenPic" and set the pace: the next picture comes as soon as they return.
class VYR_API PictureGenerator : public Qen::CPublisher<void(Picture&)> {
public:
    /// Every picture shares `info`; without a frame rate there are none. A `count` of 0 means no end.
    PictureGenerator(std::shared_ptr<PictureInfo_t> info, uint64_t count);

    /// Goes on where Stop left off.
    void Start() { m_Thread.Run(); }
    /// Does not wait for a delivery that is under way; the destructor does.
    void Stop() { m_Thread.Pause(); }

private:
    bool GeneratePicture();

    std::shared_ptr<PictureInfo_t> const m_Info;
    uint64_t const m_Limit;
    uint64_t m_Index = 0;
    Qen::CThread m_Thread;
};

} // namespace Vyr
