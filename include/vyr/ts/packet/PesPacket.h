#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Vyr {

/// A view of the header of a PES packet (ISO/IEC 13818-1, 2.4.3.6), starting at packet_start_code_prefix.
///
/// Copies share the bytes. The slice may end anywhere: a field that it does not hold whole reads 0 and is not written.
class VYR_API PesPacket {
public:
    static constexpr uint32_t START_CODE_PREFIX = 0x000001;
    /// Up to and including PES_header_data_length.
    static constexpr size_t FIXED_HEADER_SIZE = 9;
    static constexpr size_t TIMESTAMP_SIZE = 5;

    enum class StreamId_e : uint32_t {
        ProgramStreamMap = 0xBC,
        PrivateStream1 = 0xBD,
        Padding = 0xBE,
        PrivateStream2 = 0xBF,
        Audio = 0xC0,
        Video = 0xE0,
        Ecm = 0xF0,
        Emm = 0xF1,
        DsmCc = 0xF2,
        H222TypeE = 0xF8,
        ReservedData = 0xFE,
        ProgramStreamDirectory = 0xFF,
    };
    enum class PtsDtsFlags_e : uint8_t { None = 0, Pts = 2, PtsAndDts = 3 };

    explicit PesPacket(ByteSlice data) : m_Data(std::move(data)) {}

    ByteSlice GetData() const { return m_Data; }
    ByteSlice& GetData() { return m_Data; }
    uint8_t* GetPesPacketPointer() const { return m_Data.data(); }

    uint32_t GetStartCodePrefix() const;
    void SetStartCodePrefix();
    StreamId_e GetStreamId() const;
    void SetStreamId(StreamId_e id);
    /// Whether packets of this stream_id carry the optional PES header.
    bool HasNormalSyntax() const;
    void SetPesPacketLength(uint16_t length);
    PtsDtsFlags_e GetPtsDtsFlags() const;
    void SetPtsDtsFlags(PtsDtsFlags_e flags);
    void SetPesHeaderDataLength(uint16_t length);

    /// True when the header announces the time stamp and the slice holds it.
    bool HasPts() const;
    bool HasDts() const;
    /// Time stamps have 33 bits. The setters leave the flags and the header length alone, so set the flags first.
    uint64_t GetPts() const;
    void SetPts(uint64_t pts);
    uint64_t GetDts() const;
    void SetDts(uint64_t dts);

    /// Writes the fixed header of an unbounded, aligned private_stream_1 packet that has a PTS.
    void CreateDefaultPesHeader();
    /// Writes the default header and a PTS of 0, and returns a copy of them behind the header of the transport packet
    /// that starts this PES packet: 18 bytes, or none when the slice is too short.
    ByteSlice CreatePesHeader(unsigned pid);

private:
    bool Holds(size_t offset, size_t size) const { return offset + size <= m_Data.size(); }
    uint8_t GetByte(size_t offset) const { return Holds(offset, 1) ? m_Data.data()[offset] : 0; }
    void SetByte(size_t offset, uint8_t value);
    bool AnnouncesPts() const;
    size_t GetDtsOffset() const;
    uint64_t GetTimestamp(size_t offset) const;
    void SetTimestamp(size_t offset, unsigned prefix, uint64_t value);

    ByteSlice m_Data;
};

} // namespace Vyr
