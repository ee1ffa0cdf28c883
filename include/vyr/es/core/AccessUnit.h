#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>
#include <vyr/foundation/time/Pcr.h>

#include <utility>

namespace Vyr {

/// One complete coded unit: a picture, an audio frame or a group of frames. Copies share the bytes.
///
/// Receivers take a unit by reference to this class and find its codec's class with dynamic_cast.
class VYR_API AccessUnit {
public:
    AccessUnit() = default;
    /// A time stamp that the source does not have is an invalid Pcr.
    AccessUnit(ByteSlice data, Pcr const& pts, Pcr const& dts) : m_Data(std::move(data)), m_Dts(dts), m_Pts(pts) {}
    AccessUnit(AccessUnit const&) = default;
    AccessUnit(AccessUnit&&) = default;
    AccessUnit& operator=(AccessUnit const&) = default;
    AccessUnit& operator=(AccessUnit&&) = default;
    virtual ~AccessUnit();

    ByteSlice const& GetData() const { return m_Data; }
    size_t GetSize() const { return m_Data.size(); }
    Pcr GetDts() const { return m_Dts; }
    Pcr GetPts() const { return m_Pts; }
    void SetPts(Pcr const& pts) { m_Pts = pts; }

private:
    ByteSlice m_Data;
    Pcr m_Dts;
    Pcr m_Pts;
};

} // namespace Vyr
