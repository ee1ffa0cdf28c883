/*
 * Converts a network information table between its sections and a list of transport streams with
 * their descriptors. ParseTable settles the table id and hands each non-empty payload to
 * ParseSection, which appends to m_NetworkDescriptors and m_Streams, so several sections merge
 * into one table. CreateTable writes the same layout back into a single section through
 * TableBuilder.
 */
#include <vyr/ts/table/Nit.h>

#include "ts/table/TableBuilder.h"
#include "ts/table/TableReader.h"

#include <algorithm>

namespace Vyr {

bool Nit::ParseTable(SectionList const& table)
{
    // Cleared before the checks, so a refused table leaves no streams or descriptors of the
    // previous parse behind.
    m_NetworkDescriptors = {};
    m_Streams.clear();
    // SetTableId stores INVALID_TABLE_ID for a foreign id, which makes GetValid return false
    // afterwards.
    if (!SetTableId(table.GetTableId()) || table.GetSectionSyntaxIndicator() != Section::SectionSyntaxIndicator_e::Long)
        return false;
    m_Version = table.GetVersion();
    m_NetworkId = table.GetTableIdExtension();
    // Stops at the first payload that fails; what was added before it stays. Without payloads the
    // result is true, and GetValid then tells that both lists are empty.
    return std::ranges::all_of(GetPayloads(table), [this](ByteView payload) { return ParseSection(payload); });
}

bool Nit::ParseSection(ByteView payload)
{
    FieldReader section(payload);
    section.Skip(4); // reserved_future_use
    if (!ReadDescriptorLoop(section, 12, m_NetworkDescriptors, {}))
        return false;
    section.Skip(4); // reserved_future_use
    auto const streamLoop = ReadLoop(section, 12, nullptr);
    if (!streamLoop)
        return false;

    // A second reader confined to the loop makes AtEnd mean the end of the stream loop, not of the
    // section.
    FieldReader reader(*streamLoop);
    while (!reader.AtEnd()) {
        TsInfo_t stream;
        stream.transportStreamId = reader.U16();
        stream.originalNetworkId = reader.U16();
        reader.Skip(4); // reserved_future_use
        if (!ReadDescriptorLoop(reader, 12, stream.descriptors, {}))
            return false;
        m_Streams.push_back(std::move(stream));
    }
    return true;
}

SectionList Nit::CreateTable() const
{
    TableBuilder builder(m_TableId, m_NetworkId, m_Version);
    FieldWriter& writer = builder.BeginSection();
    writer.Reserved(4);
    builder.WriteDescriptorLoop(12, m_NetworkDescriptors);
    writer.Reserved(4);
    // The size is not known until the streams are written, so the field is opened here and closed
    // by EndLength.
    auto const streamLoopLength = writer.BeginLength(12);
    for (TsInfo_t const& stream : m_Streams) {
        writer.U16(stream.transportStreamId);
        writer.U16(stream.originalNetworkId);
        writer.Reserved(4);
        builder.WriteDescriptorLoop(12, stream.descriptors);
    }
    writer.EndLength(streamLoopLength);
    return builder.Finish();
}

bool Nit::GetValid() const
{
    return m_TableId != INVALID_TABLE_ID && (m_NetworkDescriptors.GetCount() != 0 || !m_Streams.empty());
}

bool Nit::SetTableId(uint8_t tableId)
{
    bool const known = tableId == ACTUAL_TABLE_ID || tableId == OTHER_TABLE_ID;
    m_TableId = known ? tableId : INVALID_TABLE_ID;
    return known;
}

// An index past the end gives one shared empty entry, so the reference can be used for any index.
Nit::TsInfo_t const& Nit::GetStream(size_t index) const
{
    static TsInfo_t const none;
    return index < m_Streams.size() ? m_Streams[index] : none;
}

} // namespace Vyr
