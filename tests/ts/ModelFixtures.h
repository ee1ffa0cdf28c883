/*
 * Turns hex strings and payload bytes into descriptors, sections and tables, and descriptors back
 * into hex for comparison. HexTable wraps its payloads with SectionAround, and TableOf then puts
 * them into slots in the order given.
 */
#pragma once

#include "support/Slices.h"

#include <vyr/ts/descriptor/Descriptor.h>
#include <vyr/ts/section/SectionList.h>

namespace Vyr::Test {

inline Descriptor HexDescriptor(std::string_view hex)
{
    return Descriptor(HexSlice(hex));
}

inline std::string HexOf(Descriptor const& descriptor)
{
    return ToHex(descriptor.GetData());
}

/// A valid long-form section of version 3 with table_id_extension 0x1234.
inline Section SectionAround(uint8_t tableId, ByteView payload)
{
    // 0x07 holds version 3 with current_next_indicator set, and the four bytes at the end are room
    // for the CRC.
    Section section(
        ToSlice(Join({{tableId, 0x80, 0, 0x12, 0x34, 0x07, 0, 0}, {payload.begin(), payload.end()}, Bytes(4)})), false);
    section.SetSectionLength(uint16_t(payload.size() + Section::LONG_OVERHEAD));
    // Has to come last, because a later change to header or payload would leave the CRC stale.
    section.Finalize();
    return section;
}

inline SectionList TableOf(std::vector<Section> const& sections)
{
    SectionList table;
    table.SetSectionCount(sections.size());
    for (size_t i = 0; i < sections.size(); ++i)
        table.SetSection(i, sections[i]);
    return table;
}

/// One section for each payload.
inline SectionList HexTable(uint8_t tableId, std::vector<std::string> const& payloads)
{
    std::vector<Section> sections;
    for (auto const& payload : payloads)
        sections.push_back(SectionAround(tableId, FromHex(payload)));
    return TableOf(sections);
}

} // namespace Vyr::Test
