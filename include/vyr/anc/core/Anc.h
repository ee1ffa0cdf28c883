#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AdpContainer.h>
#include <vyr/foundation/format/DisplayFormat.h>
#include <vyr/foundation/format/PictureInfo.h>

#include <cstdint>

namespace Vyr {

/// How a 2160-line picture is spread over SDI links.
enum class SdiLinkMode_e : uint32_t { Single, Quad, Dual };
/// The 3G-SDI mapping of SMPTE ST 425.
enum class SdiLevel_e : uint32_t { A, B };
/// What each of several links announces: a 1080-line picture of its own, or its share of the 2160-line one.
enum class SdiVpidMode_e : uint32_t { SquareDivision, TwoSampleInterleave, None };

/// Where ancillary data lies in a raster, and the packets that describe a picture.
class VYR_API Anc {
public:
    enum class Location_e : uint32_t { Hanc, Active, Neither };

    /// The layout of the HDR packet.
    enum class SMPTE2108_VERSION : uint32_t {
        Sei,     ///< 28 bytes: an H.265 mastering display colour volume SEI message
        Compact, ///< 26 bytes: 16-bit fields, low byte first, with MaxCLL and MaxFALL
    };

    /// SD and PsF formats have no known geometry: they are logged, and give Neither.
    static Location_e GetAncLocation(uint16_t horizontalOffset, DisplayFormat_e format);

    /// How far a PTS may lie from a frame's and still belong to it: half a frame period, but 0 for PsF formats.
    static Pcr GetMaxTolerance(DisplayFormat_e format);

    /// The colorimetry code of SMPTE ST 352: 0 BT.709, 2 BT.2020, 3 unknown.
    static unsigned GetColorimetry(PictureInfo_t::TransChars_e transfer);

    /// The 10-bit word of SMPTE ST 291.
    static uint16_t SetAncParity(uint8_t value);

    /// The SMPTE ST 352 payload identifier, unless the link settings define none, then the HDR packet if there is one.
    /// The link settings matter only above 1088 lines.
    static AdpContainer BuildAncFromPictureInfo(Pcr const& pts, PictureInfo_t const& picture, SMPTE2108_VERSION version,
                                                SdiLinkMode_e linkMode, SdiLevel_e level, SdiVpidMode_e vpidMode);

    /// The SMPTE ST 2108-1 packet alone; no packet for a picture with neither mastering metadata nor PQ or HLG.
    static AdpContainer BuildSmpte2108(Pcr const& pts, PictureInfo_t const& picture, SMPTE2108_VERSION version);

private:
    static bool BuildSmpte2108Packet(Pcr const& pts, PictureInfo_t const& picture, SMPTE2108_VERSION version,
                                     AncPacket_t& packet);
};

} // namespace Vyr

/// The same as Vyr::Anc::SetAncParity.
VYR_API uint16_t SetAncParity(uint8_t value);
