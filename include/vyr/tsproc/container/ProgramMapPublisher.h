#pragma once

#include <vyr/Export.h>
#include <vyr/ts/engine/ScheduledCall.h>
#include <vyr/tsproc/container/MediaContainer.h>

namespace Vyr {

/// A container's current program map, and its delivery from a schedule.
///
/// Thread-safe. Listeners may call back, and hold up nothing but the destructor, which waits for them. A map that a
/// listener has not been given yet gives way to a later one.
class VYR_API ProgramMapPublisher : Qen::CUncopyable {
public:
    using Listener = MediaContainer::ProgramMapListener;

    explicit ProgramMapPublisher(Qen::CSchedule& schedule);
    ~ProgramMapPublisher();

    /// Posts the current map to the newcomer alone.
    void Subscribe(Listener const& listener);
    /// No further call of the listener begins; the others get the current map again.
    void Unsubscribe(Listener const& listener);

    /// Makes the map the current one and posts it to all.
    void Publish(ProgramMap programs);
    /// Empties the current map without telling anybody.
    void Clear();

private:
    struct State_t;

    void PostToAll();
    void Deliver();

    /// Shared with a delivery, whose listener may destroy this object.
    std::shared_ptr<State_t> const m_State;
    ScheduledCall m_MapEvent;
};

} // namespace Vyr
