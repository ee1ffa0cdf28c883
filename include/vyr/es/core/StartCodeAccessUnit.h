#pragma once

#include <vyr/es/core/AccessUnit.h>

#include <vector>

namespace Vyr {

/// A video access unit that knows where its start codes lie.
///
/// As a defragmenter publishes it, its bytes are a view of a buffer that is written again as soon as the callback
/// returns: a subscriber that keeps the unit keeps a Clone.
class VYR_API StartCodeAccessUnit : public AccessUnit {
public:
    /// Positions of the first byte of each start code, ascending.
    using Offsets = std::vector<size_t>;

    Offsets const& GetOffsets() const { return m_Offsets; }

protected:
    /// Without offsets the data is searched. With `zeroByte`, a zero before 00 00 01 belongs to the start code.
    StartCodeAccessUnit(ByteSlice const& data, Pcr const& pts, Pcr const& dts, Offsets const& offsets, bool zeroByte);

    /// The position of a start code, or the size of the data where there is no such start code.
    size_t GetOffset(size_t index) const;
    /// The position behind the last byte that belongs to a start code.
    size_t GetLimit(size_t index) const { return GetOffset(index + 1); }

private:
    Offsets m_Offsets;
};

/// An access unit in the byte-stream form of H.264 or H.265 Annex B. The NAL units it gives out share its bytes.
template <typename Nal>
class VYR_API NalAccessUnit : public StartCodeAccessUnit {
public:
    size_t GetNalCount() const { return GetOffsets().size(); }

    /// The position of the NAL unit's header.
    size_t GetNalBegin(size_t index) const
    {
        size_t const offset = GetOffset(index);
        return offset + (offset + 2 < GetSize() && GetData()[offset + 2] == 1 ? 3 : 4);
    }
    /// The position of the NAL unit's last byte.
    size_t GetNalEnd(size_t index) const { return GetLimit(index) - 1; }

    /// False, leaving `nal` alone, for an index out of range and for a start code that nothing follows.
    bool GetNalByIndex(size_t index, Nal& nal) const
    {
        if (!HasNal(index))
            return false;
        nal = GetView(GetNalBegin(index), index);
        return true;
    }

    /// The first NAL unit of the type.
    bool GetNalByType(typename Nal::UnitType_e type, Nal& nal) const { return GetNalByIndex(Find(type), nal); }

    /// The same, but the view begins with the start code, so that the accessors of its header do not apply.
    bool GetNalWithStartCodeByType(typename Nal::UnitType_e type, Nal& nal) const
    {
        size_t const index = Find(type);
        if (!HasNal(index))
            return false;
        nal = GetView(GetOffset(index), index);
        return true;
    }

    bool GetFirstNalSlice(Nal& nal) const { return GetNalByIndex(FindIf(Nal::IsSlice), nal); }

protected:
    NalAccessUnit(ByteSlice const& data, Pcr const& pts, Pcr const& dts, Offsets const& offsets)
        : StartCodeAccessUnit(data, pts, dts, offsets, true)
    {}

private:
    bool HasNal(size_t index) const { return GetNalBegin(index) < GetLimit(index); }
    Nal GetView(size_t begin, size_t index) const { return Nal(GetData().Sub(begin, GetLimit(index) - begin)); }

    template <typename Predicate>
    size_t FindIf(Predicate isWanted) const
    {
        size_t index = 0;
        while (index < GetNalCount() && !(HasNal(index) && isWanted(Nal::UnitTypeOf(GetData()[GetNalBegin(index)]))))
            ++index;
        return index;
    }
    size_t Find(typename Nal::UnitType_e type) const
    {
        return FindIf([type](auto found) { return found == type; });
    }
};

} // namespace Vyr
