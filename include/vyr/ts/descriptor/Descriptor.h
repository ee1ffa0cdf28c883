#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Vyr {

/// Values of descriptor_tag (ISO/IEC 13818-1, ETSI EN 300 468, ATSC A/65).
namespace DescriptorTag {
inline constexpr uint8_t REGISTRATION = 0x05;
inline constexpr uint8_t CA = 0x09;
inline constexpr uint8_t ISO_639_LANGUAGE = 0x0A;
inline constexpr uint8_t J2K_VIDEO = 0x32;
inline constexpr uint8_t VBI_DATA = 0x45;
inline constexpr uint8_t VBI_TELETEXT = 0x46;
inline constexpr uint8_t SERVICE = 0x48;
inline constexpr uint8_t TELETEXT = 0x56;
inline constexpr uint8_t SUBTITLING = 0x59;
inline constexpr uint8_t AC3 = 0x6A;
inline constexpr uint8_t ENHANCED_AC3 = 0x7A;
inline constexpr uint8_t EXTENSION = 0x7F;
inline constexpr uint8_t DRA_AUDIO = 0xA0;
inline constexpr uint8_t SERVICE_LOCATION = 0xA1;
} // namespace DescriptorTag

/// A view of one descriptor: tag, length, contents. Copies share the bytes.
class VYR_API Descriptor {
public:
    static constexpr size_t HEADER_SIZE = 2;
    static constexpr size_t MAX_LENGTH = 255;

    /// No bytes, and not valid.
    Descriptor() = default;
    /// Allocates a descriptor of `length` zero bytes, to be filled through GetContents.
    Descriptor(uint8_t tag, uint8_t length);
    /// Allocates a descriptor around a copy of the contents, of which MAX_LENGTH bytes fit.
    Descriptor(uint8_t tag, ByteView contents);
    explicit Descriptor(ByteSlice data) : m_Data(std::move(data)) {}
    Descriptor(Descriptor const&) = default;
    Descriptor(Descriptor&&) = default;
    Descriptor& operator=(Descriptor const&) = default;
    Descriptor& operator=(Descriptor&&) = default;
    virtual ~Descriptor();

    size_t GetSize() const { return m_Data.size(); }
    ByteSlice GetData() const { return m_Data; }
    /// Whatever follows tag and length.
    ByteSlice GetContents() const;

    /// Whether descriptor_length agrees with the slice. Otherwise tag and length read 0, and the tag is not written.
    bool IsValid() const { return GetSize() >= HEADER_SIZE && GetSize() == HEADER_SIZE + m_Data.data()[1]; }
    uint8_t GetTag() const { return IsValid() ? m_Data.data()[0] : 0; }
    uint8_t GetLength() const { return IsValid() ? m_Data.data()[1] : 0; }
    void SetTag(uint8_t tag);

private:
    ByteSlice m_Data;
};

} // namespace Vyr
