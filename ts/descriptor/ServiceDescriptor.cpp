#include <vyr/ts/descriptor/ServiceDescriptor.h>

#include "ts/descriptor/TooSmall.h"

#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

namespace Vyr {
namespace {

/// service_type and the two lengths.
constexpr size_t FIXED_SIZE = 3;
constexpr size_t MAX_TEXT_SIZE = Descriptor::MAX_LENGTH - FIXED_SIZE;

} // namespace

bool ServiceDescriptor::Parse()
{
    ByteSlice const contents = GetContents();
    if (contents.size() < FIXED_SIZE)
        return RefuseTooSmall(__LINE__, contents.size());

    FieldReader reader(contents);
    m_ServiceType = reader.U8();
    for (ByteSlice* text : {&m_ServiceProvider, &m_ServiceName}) {
        auto const bytes = reader.Bytes(reader.U8());
        if (!reader.Ok())
            return RefuseTooSmall(__LINE__, contents.size());
        *text = contents.Sub(size_t(bytes.data() - contents.data()), bytes.size());
    }
    return true;
}

Descriptor ServiceDescriptor::CreateDescriptor() const
{
    ByteSlice const name = m_ServiceName.Sub(0, MAX_TEXT_SIZE);
    ByteSlice const provider = m_ServiceProvider.Sub(0, MAX_TEXT_SIZE - name.size());

    FieldWriter writer;
    writer.U8(m_ServiceType);
    for (ByteSlice const& text : {provider, name}) {
        writer.U8(text.size());
        writer.Bytes(text);
    }
    return Descriptor(DescriptorTag::SERVICE, writer.View());
}

} // namespace Vyr
