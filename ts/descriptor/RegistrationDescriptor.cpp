#include <vyr/ts/descriptor/RegistrationDescriptor.h>

#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

bool RegistrationDescriptor_t::ParseDescriptor(Descriptor const& descriptor)
{
    bool const valid =
        descriptor.GetTag() == DescriptorTag::REGISTRATION && descriptor.GetLength() >= sizeof formatIdentifier;
    formatIdentifier = valid ? LoadBe32(descriptor.GetContents().data()) : 0;
    return valid;
}

Descriptor RegistrationDescriptor_t::CreateDescriptor() const
{
    Descriptor descriptor(DescriptorTag::REGISTRATION, sizeof formatIdentifier);
    StoreBe32(descriptor.GetContents().data(), formatIdentifier);
    return descriptor;
}

} // namespace Vyr
