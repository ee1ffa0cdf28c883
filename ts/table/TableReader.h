#pragma once

#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

#include <optional>
#include <vector>

namespace Vyr {

/// Whether slot `index` holds a section that has bytes.
bool HasSection(SectionList const& table, size_t index);
/// These checks log a refusal under the table's `name`.
bool CheckFirstSection(SectionList const& table, char const* name);
bool CheckTableId(bool isExpected, char const* name);
bool CheckLongForm(SectionList const& table, char const* name);

/// The payloads of the sections that have one, in order.
std::vector<ByteSlice> GetPayloads(SectionList const& table);

/// What a loop holds of a descriptor that runs past its end.
struct CutDescriptor {
    uint8_t tag = 0;
    /// Absent when the loop ends after the tag.
    std::optional<uint8_t> length;
    ByteView contents;
};

/// Appends copies of the whole descriptors of `loop`, and returns what is left over.
std::optional<CutDescriptor> ReadDescriptors(ByteView loop, DescriptorList& descriptors);

/// A table's log lines for a loop that runs past the section and for a descriptor that runs past its loop. Each may
/// take the declared length as %u; null logs nothing.
struct LoopErrors {
    char const* loopTooLong = nullptr;
    char const* descriptorTooLong = nullptr;
};

/// Reads a length of `lengthBits` bits, and that many bytes. Fails also when the reader ran out earlier,
/// so an entry that ends in a loop needs no check of its own.
std::optional<ByteView> ReadLoop(FieldReader& reader, unsigned lengthBits, char const* loopTooLong);
/// ReadLoop, then ReadDescriptors. The descriptors before a faulty one are kept.
bool ReadDescriptorLoop(FieldReader& reader, unsigned lengthBits, DescriptorList& descriptors,
                        LoopErrors const& errors);

} // namespace Vyr
