#pragma once

#include <qen/File.h>
#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Vyr {

/// A file of transport packets. Its records have 188 bytes, 192 (a big-endian timestamp follows the packet) or 204
/// (parity follows it); a reader finds out which. Positions count records, and are 0 in a file being written.
///
/// Not thread-safe.
class VYR_API TsFile {
public:
    static constexpr size_t TIMESTAMPED_RECORD_SIZE = 192;
    static constexpr size_t PARITY_RECORD_SIZE = 204;

    enum class Mode_e : uint32_t { None, Read, Write };

    TsFile() = default;
    TsFile(std::string const& path, Mode_e mode, size_t bufferSize) { ConfigureFile(path, mode, bufferSize); }
    ~TsFile() { ClearFile(); }

    /// Opens a file, emptying it for writing, and returns IsValid. A reader that knows the record size may give it,
    /// and can then read a file too short to detect it in.
    bool ConfigureFile(std::string const& path, Mode_e mode, size_t bufferSize, size_t knownRecordSize = 0);
    void ClearFile();
    bool IsOpen() const { return m_File.IsValid(); }
    /// Open and, for reading, recognised as a transport stream.
    bool IsValid() const { return IsOpen() && (m_Mode == Mode_e::Write || m_RecordSize != 0); }

    uint64_t GetOffset() const { return ToRecords(m_File.GetOffset()); }
    uint64_t GetSize() const { return ToRecords(m_File.GetSize()); }
    /// Returns the new position.
    uint64_t SeekBegin(int64_t record);
    /// Moves to the next run of sync bytes, or to the end of the file.
    void SeekToNextPacket();
    /// In a file of ascending timestamps, moves to the first record that has at least this one, and returns its own.
    bool SeekToTs(uint32_t& timestamp);

    /// Fills the packet's buffer, of 188 bytes or more, from the next record. Damaged records are skipped.
    bool Read(TsPacket& packet);
    /// Reads up to so many records at once, and returns the 188-byte packet of each: the packets that Read would give,
    /// in the same order. The span lives until the next call; the packets share their bytes' buffer, so that a copy of
    /// one, or of a slice of its bytes, keeps them unchanged through later runs, which are then read into a new buffer.
    /// The run is empty at the end of the file.
    std::span<TsPacket const> ReadRun(size_t maxPackets);
    /// Measures from the current position up to record 300000, and comes back.
    uint64_t GetBitrate();

    /// Appends the packet's whole buffer. Failures are logged, and may show only in a later call or in Flush.
    bool Write(TsPacket const& packet);
    /// Appends a 192-byte record.
    bool WriteTs(TsPacket const& packet, uint32_t timestamp);
    bool Flush();

private:
    uint64_t ToRecords(uint64_t bytes) const { return m_RecordSize == 0 ? 0 : bytes / m_RecordSize; }
    void SeekToEnd() { m_File.Seek(m_File.GetSize()); }
    bool StartsWithRecord();
    std::optional<size_t> FindRecord(ByteView bytes);
    bool IsRunBufferFree(size_t runSize) const;

    size_t m_RecordSize = 0; ///< 0 while unknown
    size_t m_LeadIn = 0;     ///< the bytes before record 0
    Mode_e m_Mode = Mode_e::None;
    Qen::CBufferedFile m_File;
    ByteSlice m_RunBytes; ///< the records of the last run
    std::vector<TsPacket> m_Run;
    size_t m_RunHolders = 0; ///< the packets of m_Run from the first on that hold a view of m_RunBytes
};

} // namespace Vyr
