/*
 * Reads the CA system, the PID and any private data from a conditional access descriptor.
 */
#include <vyr/ts/descriptor/CaDescriptor.h>

#include "ts/descriptor/TooSmall.h"

#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {

bool CaDescriptor::Parse()
{
    constexpr size_t FIXED_SIZE = 4;
    ByteSlice const contents = GetContents();
    if (contents.size() < FIXED_SIZE)
        return RefuseTooSmall(__LINE__, contents.size());

    FieldReader reader(contents);
    m_CaSystemId = reader.U16();
    reader.Skip(3); // reserved
    // With the three reserved bits this completes the four fixed bytes.
    m_CaPid = reader.Bits(13);
    if (contents.size() > FIXED_SIZE)
        m_PrivateData = contents.Sub(FIXED_SIZE);
    return true;
}

} // namespace Vyr
