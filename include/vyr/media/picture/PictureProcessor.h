#pragma once

#include <qen/Delegate.h>
#include <vyr/media/picture/Picture.h>

namespace Vyr {

/// A stage that takes pictures in and hands pictures to its subscribers. One thread drives it at a time.
class VYR_API PictureProcessor : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(Picture const&)>;

    virtual ~PictureProcessor();

    virtual void PutPicture(Picture const& picture) = 0;
    /// Delivers or gives up what the processor holds.
    virtual void Drain() = 0;

    virtual void Subscribe(Listener const& listener);
    virtual void Unsubscribe(Listener const& listener);

protected:
    void Publish(Picture const& picture) const { m_Listeners(picture); }

private:
    Qen::CDelegate<void(Picture const&)> m_Listeners;
};

} // namespace Vyr
