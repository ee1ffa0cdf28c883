#pragma once

#include "support/TsPacking.h"
#include "support/TsPlayback.h"

#include <vyr/foundation/time/Pcr.h>

#include <algorithm>
#include <numeric>
#include <random>

// PES packets carried on one PID through the container, with seeded damage as links cause it: runs of lost packets,
// and packets that overtake their neighbour.

namespace Vyr::Test {

class PesRoad {
public:
    static constexpr uint16_t PID = 0x1E0;
    static constexpr uint8_t PRIVATE_STREAM_1 = 0xBD;
    /// The PTS of the PES packet of each index is (index + 1) × this.
    static constexpr uint64_t PTS_STEP = 3600;

    struct Damage_t {
        std::set<size_t> lost;
        std::vector<size_t> order; ///< Of all the packets, the lost ones included.
        std::set<size_t> moved;
    };

    explicit PesRoad(std::vector<Bytes> const& payloads, uint8_t streamId = PRIVATE_STREAM_1)
    {
        std::vector<Bytes> packets;
        for (size_t i = 0; i < payloads.size(); ++i)
            packets.push_back(MakePes(streamId, (i + 1) * PTS_STEP, payloads[i]));
        m_Packed = PackPes(packets, PID);
    }

    /// One to three runs of one to four lost packets, and one or two packets swapped with the next.
    Damage_t Damage(unsigned seed) const
    {
        std::mt19937 random(seed);
        size_t const count = m_Packed.PacketCount();
        Damage_t damage;
        damage.order.resize(count);
        std::iota(damage.order.begin(), damage.order.end(), 0);
        for (size_t runs = 1 + random() % 3; runs > 0; --runs)
            for (size_t start = random() % count, length = 1 + random() % 4; length > 0 && start < count; --length)
                damage.lost.insert(start++);
        for (size_t swaps = 1 + random() % 2; swaps > 0; --swaps) {
            size_t const at = random() % (count - 1);
            std::swap(damage.order[at], damage.order[at + 1]);
            damage.moved.insert({at, at + 1});
        }
        return damage;
    }

    std::vector<Fragment> Fragments(Damage_t const& damage = {}) const
    {
        return FragmentsOf(m_Packed.Arriving(damage.lost, damage.order), PID);
    }

    /// The PES packets none of whose packets was lost or moved.
    std::set<size_t> Whole(Damage_t const& damage) const
    {
        std::set<size_t> whole;
        for (size_t i = 0; i < m_Packed.spans.size(); ++i) {
            auto const [first, last] = m_Packed.spans[i];
            auto const touched = [&](std::set<size_t> const& set) {
                return set.lower_bound(first) != set.upper_bound(last);
            };
            if (!touched(damage.lost) && !touched(damage.moved))
                whole.insert(i);
        }
        return whole;
    }

    /// The index of the PES packet of a PTS.
    static size_t IndexOf(Pcr const& pts) { return pts.GetBase() / PTS_STEP - 1; }

private:
    Packed_t m_Packed;
};

} // namespace Vyr::Test
