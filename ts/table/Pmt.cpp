/*
 * Converts a program map table between one section and its PCR PID, program descriptors and
 * elementary streams. ParseTable checks the table, then walks fixed fields and descriptor loops
 * with a single reader until the payload ends. CreateTable mirrors that order field by field, so a
 * change to one layout needs the same change in the other.
 */
#include <vyr/ts/table/Pmt.h>

#include "ts/table/TableBuilder.h"
#include "ts/table/TableReader.h"

#include <qen/Log.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr LoopErrors PROGRAM_INFO_ERRORS{"Invalid PMT Program Info Length %u!",
                                         "Invalid PMT Program Info Descriptor Length %u!"};
// These texts have no %u, so the length passed along with them does not appear in the log.
constexpr LoopErrors ES_INFO_ERRORS{"Invalid ES Info Length!", "Invalid ES Info Descriptor Length!"};

} // namespace

bool Pmt::ParseTable(SectionList const& table)
{
    m_Streams.clear();
    m_ProgramDescriptors = {};
    // The first section is checked before the table id, so an empty list is logged as a bad
    // pointer and not as a wrong id.
    if (!CheckFirstSection(table, "PMT") || !CheckTableId(table.GetTableId() == TABLE_ID, "PMT"))
        return false;
    // Everything below reads section 0 alone, so a table of several sections is refused instead of
    // being parsed in part.
    if (table.GetSectionCount() != 1) {
        Qen::MyPrintf("PMT Section Count() != 1");
        return false;
    }
    if (!CheckLongForm(table, "PMT"))
        return false;
    m_Version = table.GetVersion();
    m_ProgramNumber = table.GetTableIdExtension();

    // CheckFirstSection has already refused a table whose slot 0 is empty, so the pointer can be
    // followed here.
    FieldReader reader(table.GetSection(0)->GetPayload());
    reader.Skip(3); // reserved
    m_PcrPid = reader.Bits(13);
    reader.Skip(4); // reserved
    if (!ReadDescriptorLoop(reader, 12, m_ProgramDescriptors, PROGRAM_INFO_ERRORS))
        return false;
    // The stream list has no length field of its own and runs to the end of the payload. An entry
    // that is cut short makes ReadDescriptorLoop fail, and the streams before it are kept.
    while (!reader.AtEnd()) {
        StreamInfo_t stream;
        stream.streamType = reader.U8();
        reader.Skip(3); // reserved
        stream.pid = reader.Bits(13);
        reader.Skip(4); // reserved
        if (!ReadDescriptorLoop(reader, 12, stream.descriptors, ES_INFO_ERRORS))
            return false;
        m_Streams.push_back(std::move(stream));
    }
    return true;
}

SectionList Pmt::CreateTable() const
{
    TableBuilder builder(TABLE_ID, m_ProgramNumber, m_Version);
    FieldWriter& writer = builder.BeginSection();
    writer.Reserved(3);
    writer.Bits(m_PcrPid, 13);
    writer.Reserved(4);
    builder.WriteDescriptorLoop(12, m_ProgramDescriptors);
    for (StreamInfo_t const& stream : m_Streams) {
        writer.U8(stream.streamType);
        writer.Reserved(3);
        writer.Bits(stream.pid, 13);
        writer.Reserved(4);
        builder.WriteDescriptorLoop(12, stream.descriptors);
    }
    return builder.Finish();
}

void Pmt::AddStreamDescriptor(size_t stream, Descriptor const& descriptor)
{
    // A descriptor for a stream that does not exist is dropped without a log line.
    if (IsStreamIndexValid(stream))
        m_Streams[stream].descriptors.AddDescriptor(descriptor);
}

void Pmt::InsertStream(unsigned streamType, unsigned pid, size_t index)
{
    // Clamping turns an index past the end into an append: with 2 streams, index 9 inserts at
    // position 2.
    m_Streams.insert(m_Streams.begin() + ptrdiff_t(std::min(index, m_Streams.size())), {streamType, pid, {}});
}

Pmt::StreamInfo_t const& Pmt::GetStream(size_t index) const
{
    static StreamInfo_t const none;
    return index < m_Streams.size() ? m_Streams[index] : none;
}

} // namespace Vyr
