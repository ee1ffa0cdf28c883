#pragma once

#include <vyr/es/core/CcPacket.h>

#include <deque>
#include <vector>

namespace Vyr::Libav {

/// Holds cc_data constructs until their picture is encoded. A decoder gives them in coding order, ahead of the
/// pictures.
class CaptionQueue {
public:
    /// Copies the constructs. When the queue is full the earliest are lost.
    void Put(CcPacket_t const& packet);
    /// The bytes of the constructs that are due, as many as one cc_data() can hold.
    std::vector<unsigned char> Take(Pcr const& picturePts);

private:
    struct Entry_t {
        Pcr pts;
        CcPacket_t::CaptionData_t construct;
    };

    std::deque<Entry_t> m_Entries;
};

} // namespace Vyr::Libav
