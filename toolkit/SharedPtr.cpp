/*
 * Allocates a reference block with room for array elements right behind it, and runs the deleters
 * at the end of its life.
 */
#include <qen/SharedPtr.h>

#include <cstdint>
#include <new>

namespace Qen {

static_assert(sizeof(CPtrRef) % 16 == 0, "the elements follow the reference and keep its alignment");

CPtrRef* CPtrRef::Allocate(size_t count, size_t elementSize)
{
    // Dividing instead of multiplying keeps the check itself from overflowing; a zero element size
    // must not reach the division.
    if (elementSize != 0 && count > (SIZE_MAX - sizeof(CPtrRef)) / elementSize)
        throw std::bad_array_new_length();
    auto* const memory = static_cast<std::byte*>(::operator new(sizeof(CPtrRef) + count * elementSize));
    return new (memory) CPtrRef(memory + sizeof(CPtrRef), nullptr, [](CPtrRef* ref) { ::operator delete(ref); });
}

void CPtrRef::DeleteRef(CPtrRef* ref)
{
    delete ref;
}

void CPtrRef::RunDeleters()
{
    RefDeleter const refDeleter = m_RefDeleter; // the object may hold this reference
    if (m_ObjectDeleter)
        m_ObjectDeleter(m_Object);
    if (refDeleter)
        refDeleter(this);
}

} // namespace Qen
