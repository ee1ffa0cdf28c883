#include <vyr/es/core/PesCollector.h>

#include <algorithm>
#include <utility>

namespace Vyr {

void PesCollector::Begin(Pcr const& pts, uint64_t announcedSize)
{
    m_Pts = pts;
    m_AnnouncedSize = announcedSize;
    m_Fill = 0;
}

bool PesCollector::Append(ByteSlice const& bytes)
{
    if (!IsOpen())
        return true;
    size_t const size = m_Fill + bytes.size();
    if (size > m_MaxSize) {
        m_Pts.SetInvalid();
        return false;
    }

    if (size > m_Buffer.size()) {
        // The packets of a stream are much alike, so that a buffer sized by the last one seldom has to grow.
        size_t const capacity = std::max({size, 2 * m_Buffer.size(), m_PreviousSize + m_PreviousSize / 4});
        auto larger = ByteSlice(std::min(capacity, m_MaxSize));
        std::copy_n(m_Buffer.data(), m_Fill, larger.data());
        m_Buffer = std::move(larger);
    }
    std::copy_n(bytes.data(), bytes.size(), m_Buffer.data() + m_Fill);
    m_Fill = size;
    return true;
}

AccessUnit PesCollector::Finish()
{
    m_PreviousSize = std::exchange(m_Fill, 0);
    return {std::exchange(m_Buffer, {}).Sub(0, m_PreviousSize), std::exchange(m_Pts, Pcr()), Pcr()};
}

} // namespace Vyr
