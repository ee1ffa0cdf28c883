#pragma once

#include <qen/Delegate.h>
#include <qen/Slice.h>

namespace Qen {

/// Gathers small pieces into buffers from an allocator, without splitting a piece. Not thread-safe.
///
/// Subscribers get the filled part of each buffer and the number of elements left unfilled, and may keep it.
template <typename T>
class QEN_API CSliceStitcher : public CPublisher<void(CSlice<T> const&, size_t)> {
public:
    /// Returns a buffer, whose size is its capacity.
    using Allocator = CFunctor<CSlice<T>()>;

    explicit CSliceStitcher(Allocator allocator) : m_Allocator(std::move(allocator)) {}

    /// A buffer goes out when it is exactly full, or when the piece does not fit its rest. A piece that does not fit a
    /// new buffer either is discarded.
    void Append(std::span<T const> piece)
    {
        if (!m_Buffer.empty() && piece.size() > m_Buffer.size() - m_Filled)
            Flush();
        if (m_Buffer.empty())
            m_Buffer = m_Allocator();
        if (m_Buffer.empty() || piece.size() > m_Buffer.size() - m_Filled)
            return;
        std::copy(piece.begin(), piece.end(), m_Buffer.data() + m_Filled);
        m_Filled += piece.size();
        if (m_Filled == m_Buffer.size())
            Flush();
    }

    /// Delivers and releases the buffer; with none held, delivers an empty slice.
    void Flush()
    {
        CSlice<T> buffer = std::move(m_Buffer);
        size_t const unfilled = buffer.size() - m_Filled;
        buffer.Shrink(std::exchange(m_Filled, 0));
        this->Publish(buffer, unfilled);
    }

    /// Releases the buffer without delivering it.
    void Discard()
    {
        m_Buffer.Reset();
        m_Filled = 0;
    }

private:
    Allocator m_Allocator;
    CSlice<T> m_Buffer;
    size_t m_Filled = 0;
};

} // namespace Qen
