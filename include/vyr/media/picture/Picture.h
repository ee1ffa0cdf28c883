#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>
#include <vyr/foundation/format/PictureInfo.h>
#include <vyr/foundation/time/Pcr.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Vyr {

/// An uncompressed frame, or pair of fields: a description, a presentation time and up to three planes.
///
/// Copies share the description and the planes, and may be made and released on any thread; write into either only
/// while nobody else reads it. Samples of more than 8 bits take two bytes in native order, with the value in the low
/// bits, in P010 and Y210 too.
class VYR_API Picture {
public:
    /// A plane index. A packed format has LUMA alone; a semi-planar one interleaves its chroma in CB.
    enum Channel_e : uint32_t { LUMA, CB, CR };
    static constexpr std::array<Channel_e, 3> CHANNELS{LUMA, CB, CR};

    /// Has a default description of its own, and no planes.
    Picture();
    /// Allocated planes have no padding and are not cleared.
    Picture(std::shared_ptr<PictureInfo_t> info, Pcr const& pts, bool allocate);
    /// Shares three existing planes, given with the distance in bytes between their lines.
    Picture(std::shared_ptr<PictureInfo_t> info, Pcr const& pts, ByteSlice const* channels, uint64_t const* lineSizes);
    /// A copy that has a description of its own, planes of its own, or both.
    Picture(Picture const& source, bool copyInfo, bool copyData);
    Picture(Picture const&) = default;
    Picture& operator=(Picture const&) = default;

    /// Never null.
    std::shared_ptr<PictureInfo_t> const& GetInfo() const { return m_Info; }
    uint64_t GetWidth() const { return m_Info->width; }
    uint64_t GetHeight() const { return m_Info->height; }
    Pcr GetPts() const { return m_Pts; }
    void SetPts(Pcr pts) { m_Pts = pts; }
    /// Changes every picture that shares the description.
    void SetFrameRate(uint64_t numerator, uint64_t denominator);

    /// Samples per line and lines. Halves are rounded down; a hardware surface and an absent channel give 0.
    uint64_t GetChannelWidth(Channel_e channel) const;
    uint64_t GetChannelHeight(Channel_e channel) const;
    /// The bytes of one line that hold samples.
    uint64_t GetChannelLineSampleSize(Channel_e channel) const;
    /// The bytes from one line to the next.
    uint64_t GetChannelLineSize(Channel_e channel) const;
    ByteSlice GetChannel(Channel_e channel) const;

    /// True when there are samples, and every plane is as large as the description needs.
    bool HasPlanes() const;

    /// Copies every second line from line `field` on: 0 is the top field. Copies nothing unless both pictures have
    /// their planes, and are of one size and pixel format.
    static void CopyField(Picture const& source, Picture& target, uint64_t field);

private:
    std::shared_ptr<PictureInfo_t> m_Info;
    Pcr m_Pts;
    std::array<ByteSlice, 3> m_Channels;
    std::array<uint64_t, 3> m_LineSizes{};
};

} // namespace Vyr
