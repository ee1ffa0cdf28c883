#pragma once

#include <vyr/Export.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace Vyr {

/// A ring of bytes for any number of writing and reading threads. It never waits for room or for data.
class VYR_API MpFifo {
public:
    /// The capacity is rounded up to a power of two; 0 stays 0.
    explicit MpFifo(size_t capacity);

    /// Returns how many bytes fitted.
    size_t Put(void const* data, size_t length);
    /// Returns how many bytes there were.
    size_t Get(void* destination, size_t length);

    size_t Size() const;
    size_t Space() const { return m_Buffer.size() - Size(); }
    bool Empty() const { return Size() == 0; }
    void Reset();

private:
    mutable std::mutex m_Mutex;
    std::vector<unsigned char> m_Buffer;
    size_t m_BytesPut = 0;
    size_t m_BytesTaken = 0;
};

} // namespace Vyr
