#pragma once

#include <vyr/es/core/AccessUnit.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Vyr {

/// One JPEG 2000 picture: a codestream (ITU-T T.800) for the frame or one for each field, behind an "elsm" header
/// (ITU-T H.222.0, Annex S) or each behind an intoPIX header.
class VYR_API Jpeg2000Au : public AccessUnit {
public:
    static constexpr size_t INTOPIX_HEADER_SIZE = 16;

    struct ElementaryStreamBox_t {
        uint16_t frameRateDenominator = 0;
        uint16_t frameRateNumerator = 0;
        uint32_t maxBitrate = 0;
        uint32_t auf1 = 0; ///< Bytes of the first codestream.
        uint32_t auf2 = 0; ///< Bytes of the second field's; 0 without one.
        bool fieldBoxPresent = false;
        uint8_t fieldCount = 1;
        uint8_t fieldOrder = 0;
        uint8_t hours = 0;
        uint8_t minutes = 0;
        uint8_t seconds = 0;
        uint8_t frames = 0;
        uint32_t colourSpecification = 0; ///< 255 for any value above 8.
        bool masteringDisplayPresent = false;
        /// x and y of three primaries and of the white point, in units of 0.00002; BT.709 unless the box tells.
        std::array<uint16_t, 8> chromaticities = {15000, 30000, 7500, 3000, 32000, 16500, 15635, 16450};
        uint32_t minLuminance = 871; ///< In units of 0.0001 cd/m².
        uint32_t maxLuminance = 1000000;
        size_t headerLength = 0; ///< Bytes before the first codestream. Read, never written.

        bool operator==(ElementaryStreamBox_t const&) const = default;
    };

    /// The contents of a COM marker segment; only the time stamp has a known meaning.
    struct IntopixHeader_t {
        uint16_t leadingValue = 0;
        uint32_t timestamp = 0; ///< At 90 kHz.
        uint32_t trailingValue = 0;
    };

    /// From the SIZ marker segment, T.800 A.5.1.
    struct CodeStream_t {
        struct Component_t {
            uint8_t ssiz = 0;
            uint8_t xrsiz = 0;
            uint8_t yrsiz = 0;
        };

        uint32_t rsiz = 0;
        uint32_t xsiz = 0;
        uint32_t ysiz = 0;
        uint32_t xosiz = 0;
        uint32_t yosiz = 0;
        uint16_t csiz = 0;
        std::array<Component_t, 3> components; ///< The first three.
    };

    Jpeg2000Au(ByteSlice const& data, Pcr const& pts) : AccessUnit(data, pts, Pcr()) {}

    /// The same unit over a copy of the bytes.
    Jpeg2000Au Clone() const { return {GetData().Clone(), GetPts()}; }

    bool HasElsm() const;
    bool HasIntopixHeader() const;

    /// The parsers give false when the data begins with something else, or ends within a field.
    bool ParseElsmBox(ElementaryStreamBox_t& box) const;
    bool ParseIntopixHeader(IntopixHeader_t& header) const;
    static bool ParseCodeStream(ByteSlice const& data, CodeStream_t& codeStream);

    /// Overwrites the beginning of the unit's bytes, for all who share them. Gives the bytes written: 0 when the box
    /// does not fit.
    size_t WriteElsmBox(ElementaryStreamBox_t const& box);

    /// From `offset` to the end; empty beyond it.
    ByteSlice GetCodeStreamData(size_t offset) const { return GetData().Sub(offset); }
    /// The codestreams that the box announces and the unit holds in full.
    std::vector<ByteSlice> GetCodeStreams(ElementaryStreamBox_t const& box) const;
    /// The one or two codestreams of a unit with intoPIX headers, which tell no sizes.
    std::vector<ByteSlice> ScanForCodeStreams() const;
};

} // namespace Vyr
