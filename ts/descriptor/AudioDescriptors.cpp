/*
 * Converts AC-3, Enhanced AC-3 and AC-4 descriptors to and from a set of optional one-byte fields.
 * A leading flags byte tells which fields are present, and their values follow from the highest
 * flag to the lowest. Reading and writing walk the flags in the same order, on which the format
 * depends.
 */
#include <vyr/ts/descriptor/AudioDescriptors.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

void ParseFields(OptionalBytes& fields, Descriptor const& descriptor)
{
    if (!fields.Read(descriptor.GetContents()))
        Qen::MyPrintf("%s()%d: Descriptor size too small.", "Parse", __LINE__);
}

Descriptor BuildDescriptor(uint8_t tag, OptionalBytes const& fields)
{
    // The buffer is exactly this large, so GetSize has to agree with the number of bytes that
    // Write puts out.
    Descriptor descriptor(tag, uint8_t(fields.GetSize()));
    fields.Write(descriptor.GetContents().data());
    return descriptor;
}

} // namespace

void OptionalBytes::Set(uint8_t flag, uint8_t value)
{
    Mark(flag, true);
    // The flag must be a single bit: 0x80 selects index 0, 0x20 index 2.
    m_Values[std::countl_zero(flag)] = value;
}

bool OptionalBytes::Read(ByteView bytes)
{
    if (bytes.empty())
        return false;
    uint8_t const* in = bytes.data();
    uint8_t const flags = *in++;
    m_Present |= flags & (m_ValueFlags | m_PlainFlags);

    // Plain flags are complete in themselves; no byte follows for them.
    uint8_t const values = flags & m_ValueFlags;
    // Three value flags need at least four bytes, counting the flags byte.
    if (bytes.size() <= size_t(std::popcount(values)))
        return false;
    for (uint8_t flag = 0x80; flag != 0; flag >>= 1) {
        if (values & flag)
            Set(flag, *in++);
    }
    return true;
}

void OptionalBytes::Write(uint8_t* out) const
{
    *out++ = m_Present;
    for (uint8_t flag = 0x80; flag != 0; flag >>= 1) {
        if (m_Present & m_ValueFlags & flag)
            *out++ = Get(flag);
    }
}

void Ac3Descriptor::Parse(Descriptor const& descriptor)
{
    ParseFields(m_Fields, descriptor);
}

Descriptor Ac3Descriptor::GetDescriptor() const
{
    return BuildDescriptor(DescriptorTag::AC3, m_Fields);
}

void Eac3Descriptor::Parse(Descriptor const& descriptor)
{
    ParseFields(m_Fields, descriptor);
}

Descriptor Eac3Descriptor::GetDescriptor() const
{
    return BuildDescriptor(DescriptorTag::ENHANCED_AC3, m_Fields);
}

void Ac4Descriptor::Parse(Descriptor const& descriptor)
{
    // The extension tag comes first; a descriptor with nothing after it is accepted and has no
    // fields.
    ByteSlice const contents = descriptor.GetContents();
    if (contents.empty())
        Qen::MyPrintf("%s()%d: Descriptor size too small.", __func__, __LINE__);
    else if (contents[0] != TAG_EXTENSION)
        Qen::MyPrintf("%s()%d: Invalid extension tag for AC-4 descriptor: 0x%02X", __func__, __LINE__, contents[0]);
    else if (contents.size() > 1 && !m_Fields.Read(contents.Sub(1)))
        Qen::MyPrintf("%s()%d: Descriptor size too small for optional fields.", __func__, __LINE__);
}

Descriptor Ac4Descriptor::GetDescriptor() const
{
    // Without fields even the flags byte is left out, and the length is 1.
    Descriptor descriptor(DescriptorTag::EXTENSION, uint8_t(1 + (m_Fields.IsEmpty() ? 0 : m_Fields.GetSize())));
    uint8_t* const contents = descriptor.GetContents().data();
    contents[0] = TAG_EXTENSION;
    if (!m_Fields.IsEmpty())
        m_Fields.Write(contents + 1);
    return descriptor;
}

} // namespace Vyr
