#pragma once

#include <vyr/es/core/AccessUnit.h>
#include <vyr/es/core/Fragment.h>

#include <qen/Delegate.h>

namespace Vyr {

/// Rebuilds the access units of one elementary stream from its fragments.
///
/// One thread calls PutFragment and Drain at a time, and subscribers run inside them, oldest first.
class VYR_API Defragmenter {
public:
    using Listener = Qen::CFunctor<void(AccessUnit const&)>;

    Defragmenter() = default;
    Defragmenter(Defragmenter const&) = delete;
    Defragmenter& operator=(Defragmenter const&) = delete;
    virtual ~Defragmenter();

    virtual void PutFragment(Fragment const& fragment) = 0;
    virtual void Subscribe(Listener const& listener) = 0;
    virtual void Unsubscribe(Listener const& listener) = 0;
    /// Publishes what is held only because nothing has followed it yet, as at the end of the stream, and forgets any
    /// unit that is not whole. Fragments may follow.
    virtual void Drain() {}
};

/// A defragmenter with its list of subscribers.
class VYR_API PublishingDefragmenter : public Defragmenter {
public:
    void Subscribe(Listener const& listener) override;
    void Unsubscribe(Listener const& listener) override;

protected:
    void Publish(AccessUnit const& unit) { m_Listeners(unit); }

private:
    Qen::CDelegate<void(AccessUnit const&)> m_Listeners;
};

class VYR_API AudioDefragmenter : public PublishingDefragmenter {};

class VYR_API VideoDefragmenter : public PublishingDefragmenter {};

} // namespace Vyr
