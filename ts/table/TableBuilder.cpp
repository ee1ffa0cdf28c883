/*
 * Collects one payload per section and turns each into a numbered long-form section. BeginSection
 * has to come first, because the descriptor writers append to the newest payload, and Finish comes
 * last, checking all payloads before it builds the first section.
 */
#include "ts/table/TableBuilder.h"

#include <qen/Log.h>

#include <algorithm>

namespace Vyr {
namespace {

/// MPEG's own tables lie below and clear private_indicator; DVB and ATSC set it.
constexpr uint8_t FIRST_PRIVATE_TABLE_ID = 0x40;

// A writer that has failed counts as not fitting, so one test covers both a faulty payload and one
// too long for a section.
bool FitsOneSection(FieldWriter const& payload)
{
    return payload.Ok() && Section::LONG_HEADER_SIZE + payload.GetSize() + Section::CRC_SIZE <= Section::MAX_SIZE;
}

} // namespace

TableBuilder::TableBuilder(uint8_t tableId, uint16_t tableIdExtension, uint8_t version)
    : m_TableId(tableId), m_TableIdExtension(tableIdExtension), m_Version(version)
{}

FieldWriter& TableBuilder::BeginSection()
{
    // Growing the vector may move the writers it holds, which is why a reference to an earlier one
    // must not be used after this.
    return m_Payloads.emplace_back();
}

void TableBuilder::WriteDescriptors(DescriptorList const& descriptors)
{
    for (Descriptor const& descriptor : descriptors)
        m_Payloads.back().Bytes(descriptor.GetData());
}

void TableBuilder::WriteDescriptorLoop(unsigned lengthBits, DescriptorList const& descriptors)
{
    auto const length = m_Payloads.back().BeginLength(lengthBits);
    WriteDescriptors(descriptors);
    m_Payloads.back().EndLength(length);
}

SectionList TableBuilder::Finish() const
{
    SectionList table;
    // The payloads are tested first: if one does not fit, SetSectionCount is not reached and the
    // list returned has no slots.
    if (!std::ranges::all_of(m_Payloads, FitsOneSection) || !table.SetSectionCount(m_Payloads.size())) {
        Qen::MyPrintf("Table 0x%02X is too large to be built", m_TableId);
        return table;
    }
    for (size_t number = 0; number < m_Payloads.size(); ++number)
        table.SetSection(number, BuildSection(number));
    return table;
}

Section TableBuilder::BuildSection(size_t number) const
{
    ByteView const payload = m_Payloads[number].View();
    Section section(ByteSlice::Filled(Section::LONG_HEADER_SIZE + payload.size() + Section::CRC_SIZE, 0), false);
    section.SetTableId(m_TableId);
    section.SetSectionSyntaxIndicator(Section::SectionSyntaxIndicator_e::Long);
    section.SetPrivateIndicator(m_TableId >= FIRST_PRIVATE_TABLE_ID);
    // section_length counts the bytes behind its own field, CRC included, and so is smaller than
    // the buffer. A payload of 8 bytes gives 5 + 8 + 4 = 17.
    section.SetSectionLength(uint16_t(Section::LONG_OVERHEAD + payload.size()));
    section.SetTableIdExtension(m_TableIdExtension);
    section.SetVersion(m_Version);
    section.MakeCurrent();
    // The second number is that of the last section, not the count: three payloads are numbered 0,
    // 1 and 2, each with 2 as the last.
    section.SetSegment(uint8_t(number), uint8_t(m_Payloads.size() - 1));
    std::ranges::copy(payload, section.GetDataPtr());
    // The CRC covers header and payload, so this has to stay behind all the writes above.
    section.Finalize();
    return section;
}

} // namespace Vyr
