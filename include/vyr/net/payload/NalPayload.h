#pragma once

#include <vyr/es/core/Defragmenter.h>
#include <vyr/net/payload/RtpDepacketizer.h>
#include <vyr/net/payload/RtpPacketizer.h>

#include <memory>

// The core of the formats that carry NAL units in decoding order, whole or as fragmentation units.

namespace Vyr {

/// Takes access units only. The marker is set on the last packet of each.
class VYR_API NalRtpPacketizer : public RtpPacketizer {
public:
    /// Does nothing.
    void PutData(ByteSlice const&, Pcr const&) override {}

protected:
    using RtpPacketizer::RtpPacketizer;

    /// `fuHeader` stands in for the NAL unit's own header, which is a byte shorter, if it has to be cut.
    void SendNal(ByteView nal, PayloadHeader_t fuHeader, Pcr const& pts, bool first, bool last);

    /// Calls `send(nal, first, last)` for each NAL unit; a start code that nothing follows is none.
    template <typename Nal, typename Unit, typename Send>
    static void ForEachNal(Unit const& unit, Send const& send)
    {
        Nal held;
        bool first = true;
        for (size_t index = 0; index < unit.GetNalCount(); ++index) {
            if (Nal next; unit.GetNalByIndex(index, next)) {
                if (!held.GetData().empty())
                    send(held, std::exchange(first, false), false);
                held = std::move(next);
            }
        }
        if (!held.GetData().empty())
            send(held, first, true);
    }
};

/// Turns the packets back into a byte stream for the codec's defragmenter, and does not heed the marker. An access unit
/// therefore comes out when the next one begins, or at Drain, and its bytes are valid during the callback only.
class VYR_API NalRtpDepacketizer : public RtpDepacketizer {
public:
    static constexpr std::array<unsigned char, 4> START_CODE{0, 0, 0, 1};

    /// Sends the unit in progress, as at the end of the stream. Not while packets are being put.
    void Drain() { m_Defragmenter->Drain(); }

protected:
    explicit NalRtpDepacketizer(std::unique_ptr<Defragmenter> defragmenter);

    void PutNal(ByteView nal, uint32_t rtpTimestamp);
    /// `nalHeader` is what the fragmented unit began with; `fragment` begins with the FU header.
    void PutFragmentationUnit(ByteView nalHeader, ByteSlice const& fragment, uint32_t rtpTimestamp);

private:
    void PutBytes(ByteView bytes, uint32_t rtpTimestamp);
    void PutAu(AccessUnit const& unit) { SendAu(unit); }

    std::unique_ptr<Defragmenter> const m_Defragmenter;
};

} // namespace Vyr
