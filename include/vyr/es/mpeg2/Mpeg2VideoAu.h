#pragma once

#include <vyr/es/core/StartCodeAccessUnit.h>

#include <cstdint>

namespace Vyr {

/// A view of one MPEG-2 video header or slice, from its 00 00 01 up to the next start code.
class VYR_API Mpeg2VideoHeader {
public:
    static constexpr size_t START_CODE_SIZE = 4;

    /// ISO/IEC 13818-2 Table 6-1. The reserved values between those named stand for themselves.
    enum class ScValue_e : uint32_t {
        Picture = 0x00,
        Slice = 0x01, ///< 01 to AF
        Reserved = 0xB0,
        UserData = 0xB2,
        SequenceHeader = 0xB3,
        SequenceError = 0xB4,
        Extension = 0xB5,
        SequenceEnd = 0xB7,
        GroupOfPictures = 0xB8,
        System = 0xB9 ///< B9 to FF
    };

    /// Table 6-2.
    enum class ExtensionType_e : uint32_t {
        Reserved = 0,
        Sequence = 1,
        SequenceDisplay = 2,
        QuantMatrix = 3,
        Copyright = 4,
        SequenceScalable = 5,
        PictureDisplay = 7,
        PictureCoding = 8,
        PictureSpatialScalable = 9,
        PictureTemporalScalable = 10,
        CameraParameters = 11,
        ItuT = 12,
        NotAnExtension = 100
    };

    Mpeg2VideoHeader() = default;
    explicit Mpeg2VideoHeader(ByteSlice data) : m_Data(std::move(data)) {}

    ByteSlice const& GetData() const { return m_Data; }
    unsigned char* GetHeaderPointer() const { return m_Data.data(); }

    /// Reserved for a view that ends before the value.
    ScValue_e GetStartCodeValue() const;
    ExtensionType_e GetExtensionStartCodeIdentifier() const;
    static ScValue_e GetScValueFromValueByte(unsigned char value);

private:
    ByteSlice m_Data;
};

/// One MPEG-2 video access unit. It has no DTS, and the headers it gives out share its bytes.
class VYR_API Mpeg2VideoAu : public StartCodeAccessUnit {
public:
    /// Without offsets the data is searched for its start codes.
    Mpeg2VideoAu(ByteSlice const& data, Pcr const& pts, Offsets const& offsets)
        : StartCodeAccessUnit(data, pts, Pcr(), offsets, false)
    {}

    /// The same unit with bytes of its own.
    Mpeg2VideoAu Clone() const { return {GetData().Clone(), GetPts(), GetOffsets()}; }

    size_t GetHeaderCount() const { return GetOffsets().size(); }
    /// The position of the first byte of the header's start code.
    size_t GetHeaderBegin(size_t index) const { return GetOffset(index); }
    /// The position of the header's last byte.
    size_t GetHeaderEnd(size_t index) const { return GetLimit(index) - 1; }

    /// False, leaving `header` alone, for an index or an offset out of range.
    bool GetHeaderByIndex(size_t index, Mpeg2VideoHeader& header) const;
    /// Appends every header of the type; false when there is none.
    bool GetHeaderByType(Mpeg2VideoHeader::ScValue_e type, std::vector<Mpeg2VideoHeader>& headers) const;
    bool GetFirstHeaderByType(Mpeg2VideoHeader::ScValue_e type, Mpeg2VideoHeader& header) const;
    /// The first extension of the type.
    bool GetExtensionByType(Mpeg2VideoHeader::ExtensionType_e type, Mpeg2VideoHeader& header) const;
    bool GetFirstHeaderSlice(Mpeg2VideoHeader& header) const;

private:
    template <typename Predicate>
    size_t FindHeader(size_t from, Predicate isWanted) const;
    size_t FindHeaderByType(size_t from, Mpeg2VideoHeader::ScValue_e type) const;
};

} // namespace Vyr
