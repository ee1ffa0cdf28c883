#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/anc/core/AdpContainer.h>
#include <vyr/anc/core/SubtitlePesData.h>
#include <vyr/anc/teletext/EN301775Defragmenter.h>

#include <cstdint>
#include <vector>

namespace Vyr {

/// Turns the fragments of a teletext stream into ancillary packets and subtitle records.
///
/// A PES packet with subtitle lines (data unit 0x03) gives an OP-47 container and then an SMPTE ST 2031 container;
/// every PES packet then gives a record of its whole payload. One thread feeds it at a time. Listeners run on that
/// thread, and may keep a copy of what they are given.
class VYR_API EN301775Processor : public Qen::CPublisher<void(AdpContainer const&)> {
public:
    using SubtitleListener = Qen::CFunctor<void(SubtitlePesData_t const&)>;

    EN301775Processor();

    /// The input, to subscribe to a source of fragments. It does not keep the processor alive.
    Qen::CFunctor<void(Fragment const&)> GetSubscriber() { return {&m_Defragmenter, &Defragmenter::PutFragment}; }

    void SubscribeSubtitle(SubtitleListener const& listener) { m_SubtitleListeners.Subscribe(listener); }
    void UnsubscribeSubtitle(SubtitleListener const& listener) { m_SubtitleListeners.Unsubscribe(listener); }

    /// Takes an EN301775Au, and logs any other unit.
    void PutAu(AccessUnit const& unit);
    /// The first step of PutAu: picks out the subtitle lines. False for an empty unit.
    bool ParsePesData(EN301775Au const& unit);

private:
    void PublishAncPackets(Pcr const& pts);

    EN301775Defragmenter m_Defragmenter;
    uint8_t m_DataIdentifier = 0;
    /// The data fields of the subtitle lines, and the same with their data_unit_id and data_unit_length.
    std::vector<ByteSlice> m_Lines;
    std::vector<ByteSlice> m_DataUnits;
    Qen::CDelegate<void(SubtitlePesData_t const&)> m_SubtitleListeners;
};

} // namespace Vyr
