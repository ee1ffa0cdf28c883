/*
 * Converts a system time table between sections and its time fields and descriptors. ParseSection
 * reads the fixed fields and takes the rest of the payload as descriptors; CreateTable writes the
 * same order into one section. With several payloads the last one sets the time fields, while the
 * descriptors add up.
 */
#include <vyr/ts/table/Stt.h>

#include "ts/table/TableBuilder.h"
#include "ts/table/TableReader.h"

#include <qen/Log.h>

#include <algorithm>

namespace Vyr {
namespace {

// Protocol version 1 byte, system time 4, GPS offset 1 and daylight saving 2.
constexpr unsigned FIXED_PAYLOAD_SIZE = 8;

} // namespace

bool Stt::ParseTable(SectionList const& table)
{
    m_Descriptors = {};
    if (!CheckFirstSection(table, "STT") || !CheckTableId(table.GetTableId() == TABLE_ID, "STT") ||
        !CheckLongForm(table, "STT"))
        return false;
    m_Version = table.GetVersion();
    m_StreamId = table.GetTableIdExtension();
    auto const payloads = GetPayloads(table);
    // all_of is true for an empty list, so a table without payloads would pass unread. Parsing an
    // empty payload instead leads to the length check, which logs, zeroes the time and fails.
    if (payloads.empty())
        return ParseSection({});
    return std::ranges::all_of(payloads, [this](ByteView payload) { return ParseSection(payload); });
}

bool Stt::ParseSection(ByteView payload)
{
    if (payload.size() < FIXED_PAYLOAD_SIZE) {
        Qen::MyPrintf("Invalid STT Length %zu!", payload.size());
        m_SystemTime = 0;
        return false;
    }
    FieldReader reader(payload);
    m_ProtocolVersion = reader.U8();
    m_SystemTime = reader.U32();
    m_GpsUtcOffset = reader.U8();
    m_DaylightSaving = reader.U16();
    // No length field precedes these descriptors. When one is cut the parse fails, but the time
    // fields above are already set.
    auto const cut = ReadDescriptors(reader.Rest(), m_Descriptors);
    if (cut)
        Qen::MyPrintf("Invalid STT User Private Info Descriptors Length %u!", cut->length.value_or(0));
    return !cut;
}

SectionList Stt::CreateTable() const
{
    TableBuilder builder(TABLE_ID, m_StreamId, m_Version);
    FieldWriter& writer = builder.BeginSection();
    writer.U8(m_ProtocolVersion);
    writer.U32(m_SystemTime);
    writer.U8(m_GpsUtcOffset);
    writer.U16(m_DaylightSaving);
    builder.WriteDescriptors(m_Descriptors);
    return builder.Finish();
}

unsigned Stt::GetSectionLength() const
{
    // Adds up what CreateTable would write, without building it, so the two have to change
    // together.
    return Section::LONG_OVERHEAD + FIXED_PAYLOAD_SIZE + m_Descriptors.GetSize();
}

} // namespace Vyr
