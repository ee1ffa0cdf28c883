#pragma once

#include <qen/SharedPtr.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>

namespace Qen {

/// A view of a run of elements that keeps their buffer alive. Converts to std::span.
///
/// Copies and sub-views share the buffer, at the price of one atomic operation each to make and to drop; moves and
/// spans are free. As with a span, a const slice still gives access to mutable elements.
template <typename T>
class QEN_API CSlice {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = T const*;

    CSlice() = default;

    /// A new buffer, not zeroed.
    explicit CSlice(size_t count) : m_Size(count)
    {
        CPtrRef* const ref = CPtrRef::Allocate(count, sizeof(T));
        m_Data = CSharedPtr<T>(ref, static_cast<T*>(ref->GetObject()));
    }

    /// A view that owns nothing: the caller keeps the elements alive.
    CSlice(T* data, size_t count) : m_Data(nullptr, data), m_Size(count) {}

    /// A view that holds one count of `ref`.
    CSlice(CPtrRef* ref, T* data, size_t count) : m_Data(ref, data), m_Size(count) {}

    CSlice(CSlice const&) = default;
    CSlice& operator=(CSlice const&) = default;
    CSlice(CSlice&& other) noexcept : m_Data(std::move(other.m_Data)), m_Size(std::exchange(other.m_Size, 0)) {}
    CSlice& operator=(CSlice&& other) noexcept
    {
        m_Data = std::move(other.m_Data);
        m_Size = std::exchange(other.m_Size, 0);
        return *this;
    }

    static CSlice CopyOf(std::span<T const> elements)
    {
        CSlice result(elements.size());
        std::copy(elements.begin(), elements.end(), result.data());
        return result;
    }

    static CSlice Filled(size_t count, T value)
    {
        CSlice result(count);
        std::fill_n(result.data(), count, value);
        return result;
    }

    T* data() const { return m_Data.Get(); }
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    T* begin() const { return data(); }
    T* end() const { return data() + m_Size; }
    T& operator[](size_t index) const { return data()[index]; }

    /// Up to `count` elements from `offset` on; never reaches outside this view.
    CSlice Sub(size_t offset, size_t count = SIZE_MAX) const
    {
        offset = std::min(offset, m_Size);
        return CSlice(GetRef(), data() + offset, std::min(count, m_Size - offset));
    }

    /// `*this = source.Sub(offset, count)`, without an atomic operation when both already share a buffer.
    void AssignSub(CSlice const& source, size_t offset, size_t count = SIZE_MAX)
    {
        *this = source;
        Skip(offset);
        Shrink(count);
    }

    /// Keeps at most the first `count` elements.
    void Shrink(size_t count) { m_Size = std::min(m_Size, count); }

    /// Drops up to `count` elements from the front.
    void Skip(size_t count)
    {
        count = std::min(count, m_Size);
        m_Data.m_Object += count;
        m_Size -= count;
    }

    /// The same elements in a buffer of their own.
    CSlice Clone() const { return CopyOf({data(), m_Size}); }
    void Reset() { *this = CSlice(); }

    /// True when nobody else holds the buffer, so that it may be overwritten. False for a view that owns nothing.
    bool IsSoleOwner() const { return m_Data.IsSoleOwner(); }
    CPtrRef* GetRef() const { return m_Data.GetRef(); }

    /// Compares the elements.
    bool operator==(CSlice const& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

private:
    template <typename>
    friend class CBorrowed;

    /// A view that relies on this one's count, and so must never be destroyed.
    CSlice Uncounted(std::span<T const> part) const
    {
        CSlice view(data() + (part.data() - data()), part.size());
        view.m_Data.m_Ref = GetRef();
        return view;
    }

    CSharedPtr<T> m_Data;
    size_t m_Size = 0;
};

} // namespace Qen
