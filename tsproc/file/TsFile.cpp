#include <vyr/tsproc/file/TsFile.h>

#include <qen/Log.h>
#include <vyr/tsproc/timing/TsBitrateCalculator.h>

#include <algorithm>
#include <array>

namespace Vyr {
namespace {

constexpr std::array RECORD_SIZES{TsPacket::SIZE, TsFile::TIMESTAMPED_RECORD_SIZE, TsFile::PARITY_RECORD_SIZE};
/// A record is looked for at so many positions at a time, and confirmed by the sync bytes of the records that follow:
/// all of those in CONFIRM_SIZE bytes, or all but one of TOLERANT_RECORDS, so that a lost sync byte costs only its
/// own record.
constexpr size_t SEARCH_SIZE = 3 * TsFile::PARITY_RECORD_SIZE;
constexpr size_t CONFIRM_SIZE = 4 * TsFile::PARITY_RECORD_SIZE;
constexpr size_t TOLERANT_RECORDS = 8;
constexpr size_t TOLERANT_SIZE = TOLERANT_RECORDS * TsFile::PARITY_RECORD_SIZE;
/// So far into a file whose record size is unknown; past that it holds no stream.
constexpr uint64_t DETECTION_LIMIT = 1 << 20;
constexpr uint64_t BITRATE_RECORD_LIMIT = 300'000;
/// A run goes on in reads of so many records once it has met a lost sync byte.
constexpr size_t RESYNCHRONISED_READ_RECORDS = 8;

size_t CountMissingSyncBytes(size_t recordSize, ByteView bytes)
{
    size_t missing = 0;
    for (size_t i = 0; i < bytes.size(); i += recordSize)
        missing += bytes[i] != TsPacket::SYNC_BYTE;
    return missing;
}

bool BeginsRecords(size_t recordSize, ByteView bytes)
{
    if (bytes.empty() || bytes[0] != TsPacket::SYNC_BYTE)
        return false;
    if (CountMissingSyncBytes(recordSize, bytes.first(std::min(bytes.size(), CONFIRM_SIZE))) == 0)
        return true;
    size_t const tolerantSize = TOLERANT_RECORDS * recordSize;
    return bytes.size() >= tolerantSize && CountMissingSyncBytes(recordSize, bytes.first(tolerantSize)) <= 1;
}

bool Report(bool written)
{
    if (!written)
        Qen::MyPrintf("Failed to write to TsFile. ");
    return written;
}

} // namespace

bool TsFile::ConfigureFile(std::string const& path, Mode_e mode, size_t bufferSize, size_t knownRecordSize)
{
    ClearFile();
    m_Mode = mode;
    // A second attempt, for an open that a signal has interrupted.
    auto const open = [&](Qen::FileMode_e fileMode) {
        return m_File.Open(path, fileMode, bufferSize) || m_File.Open(path, fileMode, bufferSize);
    };
    if (mode == Mode_e::Write)
        return open(Qen::FileMode_e::Write);
    if (mode != Mode_e::Read || !open(Qen::FileMode_e::Read))
        return false;

    m_RecordSize = knownRecordSize;
    if (m_RecordSize != 0 && StartsWithRecord())
        return true;
    SeekToNextPacket();
    if (m_File.GetOffset() >= m_File.GetSize())
        m_RecordSize = 0;
    if (m_RecordSize != 0) {
        // Records before the one found may have lost only their sync bytes, and each costs no more than itself.
        m_LeadIn = m_File.GetOffset() % m_RecordSize;
        m_File.Seek(m_LeadIn);
    }
    return IsValid();
}

void TsFile::ClearFile()
{
    Report(m_File.Close());
    m_RecordSize = m_LeadIn = 0;
}

bool TsFile::StartsWithRecord()
{
    std::array<unsigned char, CONFIRM_SIZE> bytes;
    size_t const count = m_File.Read(bytes);
    m_File.Seek(0);
    return count >= m_RecordSize && CountMissingSyncBytes(m_RecordSize, {bytes.data(), count}) == 0;
}

uint64_t TsFile::SeekBegin(int64_t record)
{
    if (m_RecordSize != 0 && record >= 0 && uint64_t(record) < INT64_MAX / m_RecordSize)
        m_File.Seek(m_LeadIn + uint64_t(record) * m_RecordSize);
    return GetOffset();
}

void TsFile::SeekToNextPacket()
{
    if (m_Mode != Mode_e::Read)
        return;
    uint64_t const origin = m_File.GetOffset();
    for (uint64_t start = origin;; start += SEARCH_SIZE) {
        std::array<unsigned char, SEARCH_SIZE + TOLERANT_SIZE> bytes;
        m_File.Seek(start);
        size_t const count = m_File.Read(bytes);
        if (count < CONFIRM_SIZE) {
            if (start == origin || m_RecordSize != 0)
                Qen::MyPrintf("Unable to read from file");
            break;
        }
        if (auto const offset = FindRecord({bytes.data(), count})) {
            m_File.Seek(start + *offset);
            return;
        }
        if (start == origin)
            Qen::MyPrintf("Corrupted file.");
        if (m_RecordSize == 0 && start - origin >= DETECTION_LIMIT)
            break;
    }
    SeekToEnd();
}

std::optional<size_t> TsFile::FindRecord(ByteView bytes)
{
    for (size_t offset = 0; offset < std::min(SEARCH_SIZE, bytes.size()); ++offset)
        for (size_t const size : RECORD_SIZES)
            if ((m_RecordSize == 0 || m_RecordSize == size) && BeginsRecords(size, bytes.subspan(offset))) {
                m_RecordSize = size;
                return offset;
            }
    return std::nullopt;
}

bool TsFile::SeekToTs(uint32_t& timestamp)
{
    if (m_RecordSize != TIMESTAMPED_RECORD_SIZE)
        return false;

    TsPacket record{ByteSlice(TIMESTAMPED_RECORD_SIZE)};
    std::optional<uint32_t> found;
    auto low = int64_t{0};
    for (auto high = int64_t(GetSize()); low < high;) {
        int64_t const middle = (low + high) / 2;
        SeekBegin(middle);
        if (!Read(record)) {
            Qen::MyPrintf("Failed to read packet during seek.");
            return false;
        }
        if (timestamp <= record.GetTimestamp()) {
            high = middle;
            found = record.GetTimestamp();
        } else {
            low = middle + 1;
        }
    }

    if (!found) {
        SeekToEnd();
        return false;
    }
    SeekBegin(low);
    timestamp = *found;
    return true;
}

bool TsFile::Read(TsPacket& packet)
{
    std::span const buffer(packet.GetTsPacketPointer(), std::min(packet.GetSize(), m_RecordSize));
    if (buffer.empty())
        return false;
    for (;;) {
        uint64_t const start = m_File.GetOffset();
        if (m_File.Read(buffer) < buffer.size())
            return false;
        if (buffer[0] == TsPacket::SYNC_BYTE) // a whole record leaves the file where the next one begins
            return buffer.size() == m_RecordSize || m_File.Seek(start + m_RecordSize);
        m_File.Seek(start);
        SeekToNextPacket();
    }
}

std::span<TsPacket const> TsFile::ReadRun(size_t maxPackets)
{
    if (m_RecordSize == 0)
        return {};
    size_t const runSize = maxPackets * m_RecordSize;
    if (!IsRunBufferFree(runSize)) {
        for (TsPacket& packet : std::span(m_Run).first(m_RunHolders))
            packet.SetData(ByteSlice());
        m_RunHolders = 0;
        m_RunBytes = ByteSlice(runSize);
    }
    if (m_Run.size() < maxPackets)
        m_Run.resize(maxPackets, TsPacket(ByteSlice()));
    // Each record of the run costs no copy: the file reads them into place, and the packets share the buffer. After a
    // lost sync byte the rest comes a few records at a time, so that damage that comes often does not have the rest of
    // the run read again for every record that it costs.
    size_t taken = 0;
    size_t readSize = runSize;
    for (std::span free(m_RunBytes.data(), runSize); !free.empty();) {
        uint64_t const start = m_File.GetOffset();
        std::span const part = free.first(std::min(free.size(), readSize));
        size_t const count = m_File.Read(part);
        size_t offset = 0;
        for (; offset + TsPacket::SIZE <= count && part[offset] == TsPacket::SYNC_BYTE; offset += m_RecordSize, ++taken)
            if (m_Run[taken].GetTsPacketPointer() != &part[offset]) // else it is there from a run before
                m_Run[taken].SetData(m_RunBytes.Sub(size_t(&part[offset] - m_RunBytes.data()), TsPacket::SIZE));
        // Past the records taken, even where the end of the file cut the last one short, as Read leaves it.
        m_File.Seek(start + offset);
        free = free.subspan(offset);
        if (offset + TsPacket::SIZE <= count) {
            SeekToNextPacket();
            readSize = RESYNCHRONISED_READ_RECORDS * m_RecordSize;
        } else if (count < part.size()) { // the file ends
            break;
        }
    }
    m_RunHolders = std::max(m_RunHolders, taken);
    return std::span(m_Run).first(taken);
}

bool TsFile::IsRunBufferFree(size_t runSize) const
{
    // Held by this file and by the packets of the run alone, the buffer may be read into again.
    return m_RunBytes.size() >= runSize && m_RunBytes.GetRef() != nullptr &&
           m_RunBytes.GetRef()->GetCount() == 1 + m_RunHolders;
}

uint64_t TsFile::GetBitrate()
{
    uint64_t const position = m_File.GetOffset();
    TsBitrateCalculator calculator;
    for (TsPacket packet; GetOffset() < BITRATE_RECORD_LIMIT && Read(packet);)
        calculator.PutTsPacket(packet);
    m_File.Seek(position);
    return calculator.CalculateBitrate();
}

bool TsFile::Write(TsPacket const& packet)
{
    return m_Mode == Mode_e::Write && Report(m_File.Write({packet.GetTsPacketPointer(), packet.GetSize()}));
}

bool TsFile::WriteTs(TsPacket const& packet, uint32_t timestamp)
{
    // In one piece, so that neither a reader nor a failed write ever meets half a record.
    std::array<unsigned char, TIMESTAMPED_RECORD_SIZE> record;
    std::copy_n(packet.GetTsPacketPointer(), TsPacket::SIZE, record.data());
    StoreBe32(&record[TsPacket::SIZE], timestamp);
    return m_Mode == Mode_e::Write && Report(m_File.Write(record));
}

bool TsFile::Flush()
{
    return Report(m_File.Flush());
}

} // namespace Vyr
