#include <vyr/anc/teletext/EN301775Defragmenter.h>

namespace Vyr {
namespace {

// ETSI EN 301 775, data_identifier
constexpr bool IsEbuData(uint8_t dataIdentifier)
{
    return (dataIdentifier >= 0x10 && dataIdentifier <= 0x1F) || (dataIdentifier >= 0x99 && dataIdentifier <= 0x9B);
}

} // namespace

void EN301775Defragmenter::PutFragment(Fragment const& fragment)
{
    if (fragment.FollowsLoss())
        m_ExpectedSize = 0; // the PES packet under way lost bytes, so its length would take in another's
    if (fragment.GetPts().IsValid()) {
        Restart(fragment.GetPts());
        m_ExpectedSize = static_cast<uint16_t>(fragment.GetPesLength());
    }

    ByteView input = fragment.GetData();
    if (m_ExpectedSize == 0 || !CollectUpTo(input, m_ExpectedSize))
        return;
    m_ExpectedSize = 0;
    if (ByteSlice const payload = GetCollected(); IsEbuData(payload[0]))
        Publish(EN301775Au(payload, GetUnitPts()));
}

} // namespace Vyr
