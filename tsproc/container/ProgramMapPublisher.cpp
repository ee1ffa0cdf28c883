#include <vyr/tsproc/container/ProgramMapPublisher.h>

#include <algorithm>

namespace Vyr {

struct ProgramMapPublisher::State_t {
    struct Subscriber_t {
        Listener listener;
        std::shared_ptr<ProgramMap const> due;
    };

    std::mutex mutex; ///< Guards what follows, and each subscriber's `due`.
    std::shared_ptr<ProgramMap const> current = std::make_shared<ProgramMap>();
    std::vector<std::shared_ptr<Subscriber_t>> subscribers;
};

ProgramMapPublisher::ProgramMapPublisher(Qen::CSchedule& schedule)
    : m_State(std::make_shared<State_t>()),
      m_MapEvent(schedule, {this, &ProgramMapPublisher::Deliver}, std::make_shared<Qen::CMutex>())
{}

ProgramMapPublisher::~ProgramMapPublisher()
{
    std::lock_guard const lock(m_State->mutex);
    for (auto const& subscriber : m_State->subscribers)
        subscriber->due.reset();
}

void ProgramMapPublisher::Subscribe(Listener const& listener)
{
    if (!listener)
        return;
    std::lock_guard const lock(m_State->mutex);
    m_State->subscribers.emplace_back(new State_t::Subscriber_t{listener, m_State->current});
    m_MapEvent.Request();
}

void ProgramMapPublisher::Unsubscribe(Listener const& listener)
{
    std::lock_guard const lock(m_State->mutex);
    auto& subscribers = m_State->subscribers;
    auto const found = std::ranges::find(subscribers, listener, &State_t::Subscriber_t::listener);
    if (found != subscribers.end()) {
        (*found)->due.reset();
        subscribers.erase(found);
    }
    PostToAll();
}

void ProgramMapPublisher::Publish(ProgramMap programs)
{
    std::lock_guard const lock(m_State->mutex);
    m_State->current = std::make_shared<ProgramMap>(std::move(programs));
    PostToAll();
}

void ProgramMapPublisher::Clear()
{
    std::lock_guard const lock(m_State->mutex);
    m_State->current = std::make_shared<ProgramMap>();
}

void ProgramMapPublisher::PostToAll()
{
    for (auto const& subscriber : m_State->subscribers)
        subscriber->due = m_State->current;
    m_MapEvent.Request();
}

void ProgramMapPublisher::Deliver()
{
    auto const state = m_State;
    std::unique_lock lock(state->mutex);
    for (auto const subscribers = state->subscribers; auto const& subscriber : subscribers) {
        if (auto const programs = std::exchange(subscriber->due, nullptr)) {
            lock.unlock();
            subscriber->listener(*programs);
            lock.lock();
        }
    }
}

} // namespace Vyr
