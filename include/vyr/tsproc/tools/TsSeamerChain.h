#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/foundation/time/Pcr.h>
#include <vyr/ts/packet/TsPacket.h>

#include <array>
#include <vector>

namespace Vyr {

/// One stage of a TsSeamerChain. It changes packets in place; the flag beside one marks the first of a new source.
class VYR_API TsSeamerLink {
public:
    using Next = Qen::CFunctor<void(TsPacket&, bool)>;

    void Connect(Next const& next) { m_Next = next; }

protected:
    ~TsSeamerLink() = default;

    void Forward(TsPacket& packet, bool seam) const
    {
        if (m_Next)
            m_Next(packet, seam);
    }

private:
    Next m_Next;
};

/// Shifts PCR, PTS and DTS of a new source so that its clock continues the old one at the measured transport rate.
///
/// From a seam on, packets are held until a PCR comes on the old PCR PID. After 250 ms without one they go on
/// unshifted. A seam before the rate is known shifts nothing.
class VYR_API TsSeamerLinkTimestamp : public TsSeamerLink {
public:
    void PutTsPacket(TsPacket& packet, bool seam);
    void ApplyOffset(TsPacket& packet) const;

private:
    enum class State_e { AwaitingReference, AwaitingSeamPcr, Running };

    Pcr ReadReferencePcr(TsPacket const& packet) const;
    void TakeReference(TsPacket const& packet);
    void MeasureRate(TsPacket const& packet);
    void Hold(TsPacket const& packet);
    void CloseSeam(Pcr const& pcr);
    void AbandonSeam();

    State_e m_State = State_e::AwaitingReference;
    uint16_t m_PcrPid = 0;
    Pcr m_LastPcr; ///< as put out
    uint64_t m_PacketsSincePcr = 0;
    uint64_t m_Bitrate = 0; ///< 0 while unknown
    Pcr m_Offset{0};
    std::vector<TsPacket> m_Held;
};

/// Renumbers the packets of a new source so that each PID continues its old continuity counter.
class VYR_API TsSeamerLinkCc : public TsSeamerLink {
public:
    void PutTsPacket(TsPacket& packet, bool seam);

private:
    struct CcState {
        bool seen : 1;
        bool realign : 1;
        uint8_t offset : 4;
        uint8_t last : 4; ///< as put out
    };

    std::array<CcState, TsPacket::PID_COUNT> m_States{};
};

/// Joins one source to the next so that a receiver sees a single stream.
///
/// Not thread-safe. Subscribers run inside PutTsPacket, and copy the bytes of a packet that they want to keep.
class VYR_API TsSeamerChain : public Qen::CPublisher<void(TsPacket const&)> {
public:
    TsSeamerChain();

    /// The next packet is the first of a new source.
    void StartSeam() { m_Seam = true; }
    /// Works on a copy.
    void PutTsPacket(TsPacket const& packet);
    /// The end of the chain.
    void SendPacket(TsPacket& packet, bool /*seam*/) { Publish(packet); }

private:
    TsPacket m_Working;
    bool m_Seam = false;
    TsSeamerLinkTimestamp m_TimestampLink;
    TsSeamerLinkCc m_CcLink;
};

} // namespace Vyr
