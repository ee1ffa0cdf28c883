#pragma once

#include <vyr/foundation/bits/FieldWriter.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

#include <vector>

namespace Vyr {

/// Builds the long-form sections of a current table around the payloads written to it.
class TableBuilder {
public:
    TableBuilder(uint8_t tableId, uint16_t tableIdExtension, uint8_t version);

    /// The writer of a new section's payload, valid until the next one is begun.
    FieldWriter& BeginSection();
    void WriteDescriptors(DescriptorList const& descriptors);
    /// Writes the descriptors behind their size, a field of `lengthBits` bits.
    void WriteDescriptorLoop(unsigned lengthBits, DescriptorList const& descriptors);
    /// The numbered and finalised sections. When anything outgrew its length field that is logged and the list is
    /// empty.
    SectionList Finish() const;

private:
    Section BuildSection(size_t number) const;

    uint8_t m_TableId;
    uint16_t m_TableIdExtension;
    uint8_t m_Version;
    std::vector<FieldWriter> m_Payloads;
};

} // namespace Vyr
