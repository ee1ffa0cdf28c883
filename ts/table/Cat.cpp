#include <vyr/ts/table/Cat.h>

#include "ts/table/TableBuilder.h"
#include "ts/table/TableReader.h"

#include <qen/Log.h>

namespace Vyr {

bool Cat::Parse(SectionList const& table)
{
    m_Descriptors = {};
    if (!CheckTableId(table.GetTableId() == TABLE_ID, "Cat") || !CheckLongForm(table, "Cat"))
        return false;
    m_Version = table.GetVersion();

    for (size_t index = 0; index < table.GetSectionCount(); ++index) {
        if (!HasSection(table, index)) {
            Qen::MyPrintf("Null Cat data");
        } else if (ReadDescriptors(table.GetSection(index)->GetPayload(), m_Descriptors)) {
            Qen::MyPrintf("Invalid CAT Descriptor Length!");
            return false;
        }
    }
    return GetValid();
}

SectionList Cat::CreateTable() const
{
    constexpr uint16_t RESERVED_EXTENSION = 0xFFFF;
    TableBuilder builder(TABLE_ID, RESERVED_EXTENSION, m_Version);
    builder.BeginSection();
    builder.WriteDescriptors(m_Descriptors);
    return builder.Finish();
}

} // namespace Vyr
