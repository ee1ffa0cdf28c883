#include <vyr/foundation/bits/FieldWriter.h>

namespace Vyr {

void FieldWriter::Bytes(ByteView bytes)
{
    if (m_Position % 8 != 0) {
        for (unsigned char const byte : bytes)
            U8(byte);
        return;
    }
    m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
    m_Position += bytes.size() * 8;
}

FieldWriter::Length_t FieldWriter::BeginLength(unsigned bits)
{
    Length_t const field{m_Position, bits};
    Append(0, bits);
    return field;
}

void FieldWriter::EndLength(Length_t field)
{
    size_t const length = (m_Position - field.position - field.bits + 7) / 8;
    if (static_cast<unsigned>(std::bit_width(length)) > field.bits)
        m_Ok = false;
    Insert(field.position, length, field.bits);
}

void FieldWriter::Clear()
{
    m_Bytes.clear();
    m_Position = 0;
    m_Ok = true;
}

void FieldWriter::Append(uint64_t value, unsigned count)
{
    m_Bytes.resize((m_Position + count + 7) / 8);
    Insert(m_Position, value, count);
    m_Position += count;
}

// The bits at `position` are still zero.
void FieldWriter::Insert(size_t position, uint64_t value, unsigned count)
{
    while (count > 0) {
        unsigned const room = 8 - position % 8;
        unsigned const taken = std::min(count, room);
        count -= taken;
        m_Bytes[position / 8] |= (value >> count & ((1U << taken) - 1)) << (room - taken);
        position += taken;
    }
}

} // namespace Vyr
