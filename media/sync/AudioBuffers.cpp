/*
 * Keeps one bounded queue of items per output, for producers and consumers on different threads.
 * Put appends to an output's queue and Take removes from its front, under one mutex shared by all
 * queues. With blocking allowed, a full queue makes Put wait for room; otherwise its oldest item
 * is dropped.
 */
#include <vyr/media/sync/AudioBuffers.h>

#include <qen/Log.h>

namespace Vyr {

template <typename Item>
AudioBuffer<Item>::AudioBuffer(size_t outputCount) : m_Queues(outputCount)
{}

template <typename Item>
bool AudioBuffer<Item>::HasOutput(size_t index, char const* operation) const
{
    // Needs no lock: the number of queues is set at construction, and Clear empties them without
    // removing any.
    if (index < m_Queues.size())
        return true;
    Qen::MyPrintf("%s()%d: Requested index too big. Max %zu requested %zu", operation, __LINE__, m_Queues.size(),
                  index);
    return false;
}

template <typename Item>
void AudioBuffer<Item>::Put(Item const& item, size_t index, char const* operation, char const* noun)
{
    if (!HasOutput(index, operation))
        return;
    std::unique_lock lock(m_Mutex);
    std::deque<Item>& queue = m_Queues[index];
    m_Room.Wait(lock, [&] { return queue.size() < CAPACITY || !m_AllowBlocking; });
    queue.push_back(item);
    // True only with blocking off: a queue already at CAPACITY grows by one, then loses its oldest
    // item, not the new one.
    if (queue.size() > CAPACITY) {
        queue.pop_front();
        lock.unlock();
        Qen::MyPrintf("%s()%d: popping %s.", operation, __LINE__, noun);
    }
}

template <typename Item>
Item AudioBuffer<Item>::Take(size_t index, char const* operation)
{
    if (!HasOutput(index, operation))
        return {};
    std::lock_guard const lock(m_Mutex);
    std::deque<Item>& queue = m_Queues[index];
    if (queue.empty())
        return {};
    Item item = std::move(queue.front());
    queue.pop_front();
    m_Room.NotifyAll(); // the producers of all queues share the condition
    return item;
}

template <typename Item>
Pcr AudioBuffer<Item>::PeekPts(size_t index, char const* operation) const
{
    if (!HasOutput(index, operation))
        return {};
    std::lock_guard const lock(m_Mutex);
    return m_Queues[index].empty() ? Pcr() : m_Queues[index].front().GetPts();
}

template <typename Item>
size_t AudioBuffer<Item>::GetSize(size_t index) const
{
    if (!HasOutput(index, __func__))
        return 0;
    std::lock_guard const lock(m_Mutex);
    return m_Queues[index].size();
}

template <typename Item>
void AudioBuffer<Item>::Clear()
{
    std::lock_guard const lock(m_Mutex);
    for (std::deque<Item>& queue : m_Queues)
        queue.clear();
    m_Room.NotifyAll();
}

template <typename Item>
void AudioBuffer<Item>::AllowInputBlocking(bool allow)
{
    std::lock_guard const lock(m_Mutex);
    m_AllowBlocking = allow;
    // Waiting producers must test their condition again, or turning blocking off would leave them
    // asleep on a full queue.
    m_Room.NotifyAll();
}

// The members are defined in this source file, so other item types need a line here to link.
template class AudioBuffer<Sound>;
template class AudioBuffer<Smpte337Burst>;

} // namespace Vyr
