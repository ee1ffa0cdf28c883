#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>
#include <vyr/foundation/time/Pcr.h>

#include <cstdint>
#include <iosfwd>
#include <span>

namespace Vyr {

/// The closed captions of one picture, as ATSC A/53 cc_data().
///
/// The data is usually a view of a buffer that its producer reuses: Clone a packet to keep it beyond the callback.
struct VYR_API CcPacket_t {
    /// One three-byte construct.
    struct VYR_API CaptionData_t {
        static constexpr size_t SIZE = 3;

        enum class Type_e : uint8_t { Cea608Field1, Cea608Field2, DtvccData, DtvccStart };

        uint8_t flags = 0; ///< Five marker bits, cc_valid and cc_type.
        uint8_t data1 = 0;
        uint8_t data2 = 0;

        bool IsValid() const { return flags & 0x04; }
        Type_e GetType() const { return static_cast<Type_e>(flags & 0x03); }
        void Format(std::ostream& stream, bool withHeader, unsigned indent) const;
    };

    /// A view of cc_data() that never reads outside its bytes, and does not keep them alive.
    struct VYR_API CaptionPacket_t {
        static constexpr size_t HEADER_SIZE = 2;

        std::span<unsigned char const> bytes;

        bool GetProcessCcData() const { return !bytes.empty() && (bytes[0] & 0x40); }
        /// cc_count, as announced.
        unsigned GetCount() const { return bytes.empty() ? 0 : bytes[0] & 0x1F; }
        /// How many of the announced constructs the bytes really hold.
        size_t GetPresentCount() const;
        /// All zero from GetPresentCount() on.
        CaptionData_t GetConstruct(size_t index) const;
    };

    Pcr pts;
    ByteSlice data; ///< From the byte that holds the flags and cc_count.

    /// Makes this packet a copy of the other with bytes of its own.
    void Clone(CcPacket_t const& other);
    bool operator==(CcPacket_t const& other) const;

    CaptionPacket_t GetCaptionPacket() const { return {{data.data(), data.size()}}; }
    /// cc_count; 0 without data.
    unsigned GetCount() const { return GetCaptionPacket().GetCount(); }

    /// Dumps every field to standard output.
    void PrintPacketString() const;
    /// Prints the text and the commands of the CEA-708 services to standard output.
    void PrintDtvCcText() const;
};

VYR_API std::ostream& operator<<(std::ostream& stream, CcPacket_t::CaptionPacket_t const* packet);

} // namespace Vyr
