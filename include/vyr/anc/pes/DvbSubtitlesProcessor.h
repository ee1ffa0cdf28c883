#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/anc/core/SubtitlePesData.h>
#include <vyr/anc/pes/DvbSubtitlesDefragmenter.h>

namespace Vyr {

/// Turns the fragments of a DVB subtitle stream into one subtitle record for each PES packet.
///
/// One thread feeds it at a time. Listeners run on that thread, and may keep the record.
class VYR_API DvbSubtitlesProcessor {
public:
    using SubtitleListener = Qen::CFunctor<void(SubtitlePesData_t const&)>;

    DvbSubtitlesProcessor();

    /// The input, to subscribe to a source of fragments. It does not keep the processor alive.
    Qen::CFunctor<void(Fragment const&)> GetSubscriber() { return {&m_Defragmenter, &Defragmenter::PutFragment}; }

    void SubscribeSubtitle(SubtitleListener const& listener) { m_SubtitleListeners.Subscribe(listener); }
    void UnsubscribeSubtitle(SubtitleListener const& listener) { m_SubtitleListeners.Unsubscribe(listener); }

    /// An empty unit is ignored.
    void PutAu(AccessUnit const& unit);

private:
    DvbSubtitlesDefragmenter m_Defragmenter;
    Qen::CDelegate<void(SubtitlePesData_t const&)> m_SubtitleListeners;
};

} // namespace Vyr
