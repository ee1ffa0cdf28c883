/*
 * Keeps caption constructs sorted by presentation time and releases them with the pictures. Put
 * sorts them in and Take pops from the front, both by the same IsAhead test, so an entry without a
 * valid time, or too far ahead, counts as due.
 */
#include "CaptionQueue.h"

#include <algorithm>

namespace Vyr::Libav {
namespace {

constexpr size_t MAX_CC_COUNT = 31;
constexpr size_t CAPACITY = 256 * MAX_CC_COUNT;
/// A time that lies further ahead is on another time line, and nothing to wait for.
constexpr uint64_t MAX_LEAD = 5 * Pcr::CLOCK_FREQUENCY;

bool IsAhead(Pcr const& time, Pcr const& of)
{
    return time.IsValid() && of.IsValid() && time.IsLaterThan(of) && (time - of).GetValue() <= MAX_LEAD;
}

} // namespace

void CaptionQueue::Put(CcPacket_t const& packet)
{
    auto const captions = packet.GetCaptionPacket();
    // Searches from the back for an entry that is not ahead; base() is the place behind it. Among
    // 10, 30 and 40, a packet of 20 goes before 30, and equal times keep their order of arrival.
    auto position = std::find_if(m_Entries.rbegin(), m_Entries.rend(), [&](Entry_t const& entry) {
                        return !IsAhead(entry.pts, packet.pts);
                    }).base();
    for (size_t index = 0; index < captions.GetPresentCount(); ++index)
        position = std::next(m_Entries.insert(position, {packet.pts, captions.GetConstruct(index)}));
    while (m_Entries.size() > CAPACITY)
        m_Entries.pop_front();
}

std::vector<unsigned char> CaptionQueue::Take(Pcr const& picturePts)
{
    std::vector<unsigned char> bytes;
    for (size_t count = 0; count < MAX_CC_COUNT && !m_Entries.empty(); ++count) {
        auto const [pts, construct] = m_Entries.front();
        if (IsAhead(pts, picturePts))
            break;
        bytes.insert(bytes.end(), {construct.flags, construct.data1, construct.data2});
        m_Entries.pop_front();
    }
    return bytes;
}

} // namespace Vyr::Libav
