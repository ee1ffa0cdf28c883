/*
 * Converts a program association table between sections and a list of program numbers with their
 * PIDs, and answers lookups in both directions. ParseTable puts the PID of program number 0 into
 * m_NitPid and passes the other entries to AddProgram; CreateTable writes the programs first and
 * the network entry last. The lookups scan m_Programs from the front, so the first of several
 * equal program numbers wins, while a search by PID returns each match.
 */
#include <vyr/ts/table/Pat.h>

#include "ts/table/TableBuilder.h"
#include "ts/table/TableReader.h"

#include <algorithm>

namespace Vyr {
namespace {

constexpr size_t ENTRY_SIZE = 4;
constexpr uint16_t NETWORK_PROGRAM_NUMBER = 0;

// The 3 reserved bits and the 13 of the PID make 16, which with the program number gives the 4
// bytes of ENTRY_SIZE.
void WriteEntry(FieldWriter& writer, Pat::ProgList_t const& entry)
{
    writer.U16(entry.programNumber);
    writer.Reserved(3);
    writer.Bits(entry.pid, 13);
}

} // namespace

bool Pat::ParseTable(SectionList const& table)
{
    m_Programs.clear();
    // Without this reset, a table that has no network entry would keep the PID of the previous
    // parse.
    m_NitPid = NO_NIT_PID;
    if (!CheckTableId(table.GetTableId() == TABLE_ID, "PAT") || !CheckLongForm(table, "PAT"))
        return false;
    m_Version = table.GetVersion();
    m_StreamId = table.GetTableIdExtension();

    for (ByteSlice const& payload : GetPayloads(table)) {
        FieldReader reader(payload);
        // A remainder shorter than an entry is ignored, not refused: a payload of 10 bytes gives
        // two entries and leaves 2 bytes unread.
        while (reader.BytesLeft() >= ENTRY_SIZE) {
            uint16_t const programNumber = reader.U16();
            reader.Skip(3); // reserved
            uint16_t const pid = reader.Bits(13);
            // When several network entries occur, the last one stays in m_NitPid.
            if (programNumber == NETWORK_PROGRAM_NUMBER)
                m_NitPid = pid;
            else
                AddProgram(programNumber, pid);
        }
    }
    return true;
}

SectionList Pat::CreateTable() const
{
    TableBuilder builder(TABLE_ID, m_StreamId, m_Version);
    FieldWriter& writer = builder.BeginSection();
    for (ProgList_t const& program : m_Programs)
        WriteEntry(writer, program);
    // The network entry is not part of m_Programs after a parse, so it needs a write of its own.
    if (GetNitPresent())
        WriteEntry(writer, {NETWORK_PROGRAM_NUMBER, m_NitPid});
    return builder.Finish();
}

unsigned Pat::GetProgramNumberFromIndex(size_t index) const
{
    return index < m_Programs.size() ? m_Programs[index].programNumber : NOT_FOUND;
}

unsigned Pat::GetPidFromIndex(size_t index) const
{
    return index < m_Programs.size() ? m_Programs[index].pid : NOT_FOUND;
}

unsigned Pat::GetPidFromProgramNumber(uint16_t programNumber) const
{
    auto const found = std::ranges::find(m_Programs, programNumber, &ProgList_t::programNumber);
    return found != m_Programs.end() ? found->pid : NOT_FOUND;
}

// The position is one within m_Programs. Asking for program number 0 right after a parse gives
// NO_INDEX, because that entry went to m_NitPid.
size_t Pat::GetIndexFromProgramNumber(uint16_t programNumber) const
{
    auto const found = std::ranges::find(m_Programs, programNumber, &ProgList_t::programNumber);
    return found != m_Programs.end() ? size_t(found - m_Programs.begin()) : NO_INDEX;
}

std::vector<uint16_t> Pat::GetProgramNumbersFromPid(uint16_t pid) const
{
    std::vector<uint16_t> numbers;
    for (size_t index : GetIndexFromPid(pid))
        numbers.push_back(m_Programs[index].programNumber);
    return numbers;
}

// The positions come in ascending order and hold only until m_Programs changes.
std::vector<size_t> Pat::GetIndexFromPid(uint16_t pid) const
{
    std::vector<size_t> indexes;
    for (size_t index = 0; index < m_Programs.size(); ++index) {
        if (m_Programs[index].pid == pid)
            indexes.push_back(index);
    }
    return indexes;
}

} // namespace Vyr
