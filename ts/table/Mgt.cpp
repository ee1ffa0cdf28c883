#include <vyr/ts/table/Mgt.h>

#include "ts/table/TableBuilder.h"
#include "ts/table/TableReader.h"

#include <qen/Log.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr char const* LOOP_TOO_LONG = "Invalid MGT Program Info Length %u!";
constexpr LoopErrors TABLE_ERRORS{LOOP_TOO_LONG, "Invalid MGT Table Info Descriptors Length %u!"};
constexpr LoopErrors OWN_ERRORS{LOOP_TOO_LONG, "Invalid MGT User Private Table Info Descriptors Length %u!"};

} // namespace

bool Mgt::ParseTable(SectionList const& table)
{
    m_Tables.clear();
    m_Descriptors = {};
    if (!CheckTableId(table.GetTableId() == TABLE_ID, "MGT") || !CheckLongForm(table, "MGT"))
        return false;
    m_Version = table.GetVersion();
    m_StreamId = table.GetTableIdExtension();

    FieldReader reader(table.GetSection(0)->GetPayload());
    if (reader.AtEnd()) {
        Qen::MyPrintf("Null MGT data");
        return false;
    }
    m_ProtocolVersion = reader.U8();
    for (unsigned tablesDefined = reader.U16(); tablesDefined != 0; --tablesDefined) {
        TableInfo_t info;
        info.tableType = reader.U16();
        reader.Skip(3); // reserved
        info.pid = reader.Bits(13);
        reader.Skip(3); // reserved
        info.version = reader.Bits(5);
        info.numberBytes = reader.U32();
        reader.Skip(4); // reserved
        if (!ReadDescriptorLoop(reader, 12, info.descriptors, TABLE_ERRORS))
            return false;
        m_Tables.push_back(std::move(info));
    }
    reader.Skip(4); // reserved
    return ReadDescriptorLoop(reader, 12, m_Descriptors, OWN_ERRORS);
}

SectionList Mgt::CreateTable() const
{
    TableBuilder builder(TABLE_ID, m_StreamId, m_Version);
    FieldWriter& writer = builder.BeginSection();
    writer.U8(m_ProtocolVersion);
    writer.U16(m_Tables.size());
    for (TableInfo_t const& info : m_Tables) {
        writer.U16(info.tableType);
        writer.Reserved(3);
        writer.Bits(info.pid, 13);
        writer.Reserved(3);
        writer.Bits(info.version, 5);
        writer.U32(info.numberBytes);
        writer.Reserved(4);
        builder.WriteDescriptorLoop(12, info.descriptors);
    }
    writer.Reserved(4);
    builder.WriteDescriptorLoop(12, m_Descriptors);
    return builder.Finish();
}

void Mgt::AddTableDescriptor(size_t table, Descriptor const& descriptor)
{
    if (table < m_Tables.size())
        m_Tables[table].descriptors.AddDescriptor(descriptor);
}

unsigned Mgt::GetEitCount() const
{
    auto const isEit = [](TableInfo_t const& info) {
        return info.tableType >= FIRST_EIT && info.tableType <= LAST_EIT;
    };
    return unsigned(std::ranges::count_if(m_Tables, isEit));
}

unsigned Mgt::GetHighestRatingRegion() const
{
    unsigned highest = 0;
    for (TableInfo_t const& info : m_Tables) {
        if (info.tableType >= FIRST_RRT && info.tableType <= LAST_RRT)
            highest = std::max(highest, info.tableType - FIRST_RRT + 1);
    }
    return highest;
}

Mgt::TableInfo_t const& Mgt::GetTable(size_t index) const
{
    static TableInfo_t const none;
    return index < m_Tables.size() ? m_Tables[index] : none;
}

} // namespace Vyr
