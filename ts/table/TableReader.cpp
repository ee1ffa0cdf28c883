/*
 * Holds the checks and loop readers that the table parsers share. The Check functions log a
 * refusal and hand the result back, so parsers can chain them in one condition. ReadDescriptorLoop
 * joins two steps: ReadLoop takes a range with a length in front from the reader, and
 * ReadDescriptors splits that range into descriptors.
 */
#include "ts/table/TableReader.h"

#include <qen/Log.h>

namespace Vyr {
namespace {

bool Check(bool holds, char const* name, char const* what)
{
    if (!holds)
        Qen::MyPrintf("Invalid %s %s", name, what);
    return holds;
}

void LogLength(char const* format, unsigned length)
{
    if (format)
        Qen::MyPrintf(format, length);
}

} // namespace

bool HasSection(SectionList const& table, size_t index)
{
    auto const section = table.GetSection(index);
    // A slot may hold no section at all, so the pointer is tested before its data.
    return section && !section->GetData().empty();
}

bool CheckFirstSection(SectionList const& table, char const* name)
{
    return Check(HasSection(table, 0), name, "pointer");
}

bool CheckTableId(bool isExpected, char const* name)
{
    return Check(isExpected, name, "Table ID");
}

bool CheckLongForm(SectionList const& table, char const* name)
{
    return Check(table.GetSectionSyntaxIndicator() == Section::SectionSyntaxIndicator_e::Long, name,
                 "section_syntax_indicator");
}

std::vector<ByteSlice> GetPayloads(SectionList const& table)
{
    std::vector<ByteSlice> payloads;
    for (size_t index = 0; index < table.GetSectionCount(); ++index) {
        // Slots without a section or payload are left out, so a position in the result is not a
        // section number: with slot 1 of 3 empty, the result has two entries, for sections 0 and
        // 2.
        auto const section = table.GetSection(index);
        if (section && !section->GetPayload().empty())
            payloads.push_back(section->GetPayload());
    }
    return payloads;
}

std::optional<CutDescriptor> ReadDescriptors(ByteView loop, DescriptorList& descriptors)
{
    FieldReader reader(loop);
    while (!reader.AtEnd()) {
        uint8_t const tag = reader.U8();
        uint8_t const length = reader.U8();
        // At least one byte was left, so a failure here means that the tag was read and the length
        // was not.
        if (!reader.Ok())
            return CutDescriptor{tag, std::nullopt, {}};
        // A length equal to the bytes left is whole, and 0 gives an empty descriptor. With a
        // length of 5 and 3 bytes left, those 3 are returned as the cut contents and nothing is
        // appended.
        if (length > reader.BytesLeft())
            return CutDescriptor{tag, length, reader.Rest()};
        descriptors.AddDescriptor(Descriptor(tag, reader.Bytes(length)));
    }
    return std::nullopt;
}

std::optional<ByteView> ReadLoop(FieldReader& reader, unsigned lengthBits, char const* loopTooLong)
{
    unsigned const length = reader.Bits(lengthBits);
    ByteView const loop = reader.Bytes(length);
    // One check after both reads is enough: whether the length field or the bytes behind it ran
    // out, the range is discarded.
    if (reader.Ok())
        return loop;
    LogLength(loopTooLong, length);
    return std::nullopt;
}

bool ReadDescriptorLoop(FieldReader& reader, unsigned lengthBits, DescriptorList& descriptors, LoopErrors const& errors)
{
    auto const loop = ReadLoop(reader, lengthBits, errors.loopTooLong);
    if (!loop)
        return false;
    // The reader already stands behind the whole loop here, so a faulty descriptor does not shift
    // what is read after it.
    auto const cut = ReadDescriptors(*loop, descriptors);
    // A loop that ends right after a tag has no length to show and is logged as 0.
    if (cut)
        LogLength(errors.descriptorTooLong, cut->length.value_or(0));
    return !cut;
}

} // namespace Vyr
