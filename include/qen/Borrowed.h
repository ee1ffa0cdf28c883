#pragma once

#include <qen/Slice.h>

namespace Qen {

/// A `Holder` of part of a slice, made for the length of a call without the two atomic operations of a reference of
/// its own. Copies made from it count as usual, so whoever is shown it may keep the bytes.
///
/// The lender must stay as it is meanwhile. The holder is never destroyed: it must keep the slice that it is
/// constructed with, without throwing, and own nothing else.
template <typename Holder>
class CBorrowed : CUncopyable {
public:
    /// Makes `Holder(view, args...)`, where the view covers `part` of the lender's elements.
    template <typename T, typename... Args>
    CBorrowed(CSlice<T> const& lender, std::span<T const> part, Args const&... args) noexcept
        : m_Holder(lender.Uncounted(part), args...)
    {}
    ~CBorrowed() {} // NOLINT(modernize-use-equals-default): the default would be deleted

    Holder const& operator*() const { return m_Holder; }

private:
    union {
        Holder m_Holder;
    };
};

} // namespace Qen
