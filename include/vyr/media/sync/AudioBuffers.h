#pragma once

#include <qen/Condition.h>
#include <vyr/media/burst/Smpte337Burst.h>
#include <vyr/media/sound/Sound.h>

#include <deque>
#include <mutex>
#include <vector>

namespace Vyr {

/// One bounded queue for each audio output, between the threads that produce audio and the one that plays it.
///
/// Thread-safe. Consumers never wait. An index that names no output is refused with a log line. No producer may be
/// inside when the buffer is destroyed.
template <typename Item>
class VYR_API AudioBuffer : Qen::CUncopyable {
public:
    /// Items per queue.
    static constexpr size_t CAPACITY = 100;

    explicit AudioBuffer(size_t outputCount);

    size_t GetSize(size_t index) const;
    /// Empties every queue.
    void Clear();
    /// Whether a producer waits at a full queue, as at first, or drops its oldest item. False releases those that are
    /// waiting, and so does cancelling their Qen::CThread.
    void AllowInputBlocking(bool allow);

protected:
    // `operation` and `noun` are for the log.
    void Put(Item const& item, size_t index, char const* operation, char const* noun);
    Item Take(size_t index, char const* operation);
    Pcr PeekPts(size_t index, char const* operation) const;

private:
    bool HasOutput(size_t index, char const* operation) const;

    mutable std::mutex m_Mutex; ///< Guards the queues' contents and the flag.
    Qen::CCondition m_Room;
    std::vector<std::deque<Item>> m_Queues;
    bool m_AllowBlocking = true;
};

extern template class AudioBuffer<Sound>;
extern template class AudioBuffer<Smpte337Burst>;

class VYR_API SoundBuffer : public AudioBuffer<Sound> {
public:
    using AudioBuffer::AudioBuffer;

    void PutSound(Sound const& sound, size_t index) { Put(sound, index, __func__, "sound"); }
    /// Removes the oldest sound; an empty one when there is none.
    Sound GetSound(size_t index) { return Take(index, __func__); }
};

class VYR_API BurstBuffer : public AudioBuffer<Smpte337Burst> {
public:
    using AudioBuffer::AudioBuffer;

    void PutBurst(Smpte337Burst const& burst, size_t index) { Put(burst, index, __func__, "burst"); }
    /// Removes the oldest burst; an empty one when there is none.
    Smpte337Burst GetBurst(size_t index) { return Take(index, __func__); }
    /// The time of the oldest burst; invalid when there is none.
    Pcr GetNextPts(size_t index) const { return PeekPts(index, __func__); }
};

} // namespace Vyr
