/*
 * Walks SEI messages with m_Reader resting at the start of the current payload, from where Next
 * skips it; the const methods read through copies to keep that place.
 */
#include "es/core/SeiWalk.h"

#include <vyr/es/core/ItuTT35.h>

#include <algorithm>

namespace Vyr {

bool SeiWalk::Next()
{
    m_Message.SkipPayload(m_Reader);
    // Running out of data here is the normal end and leaves m_Failed as it was.
    if (!m_Reader.HasData())
        return false;
    m_Failed = !m_Message.Parse(m_Reader);
    return !m_Failed;
}

bool SeiWalk::GetCcData(ByteSlice& ccData) const
{
    if (GetType() != SeiMessage_t::PayloadType_e::ItuTT35)
        return false;
    ItuTT35_t userData;
    RbspReader reader = m_Reader;
    if (!userData.Parse(GetPayload(), reader))
        return false;
    ccData = userData.ccData;
    return true;
}

/// A view of the payload, or a copy where emulation-prevention bytes have to be taken out.
ByteSlice SeiWalk::GetPayload() const
{
    RbspReader end = m_Reader;
    m_Message.SkipPayload(end);
    // The two sizes differ by the bytes dropped on the way: a raw 00 00 03 01 counts 4 against 3.
    size_t const size = end.GetBytesParsed() - m_Reader.GetBytesParsed();
    size_t const rawSize = m_Reader.GetBytesRemaining() - end.GetBytesRemaining();
    if (rawSize == size)
        return m_Rbsp.Sub(m_Rbsp.size() - m_Reader.GetBitsRemaining() / 8, size);

    ByteSlice payload(size);
    std::ranges::generate(payload, [reader = m_Reader]() mutable { return reader.B(); });
    return payload;
}

} // namespace Vyr
