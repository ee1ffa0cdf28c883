#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/anc/scte/Scte104Converter.h>
#include <vyr/anc/scte/Scte35Defragmenter.h>

namespace Vyr {

/// Turns the fragments of an SCTE 35 stream into one Scte104AdpContainer for each section.
///
/// The container has no PTS, and a pre-roll of 0, until its receiver sets the insertion time, as AncAggregator does. A
/// listener keeps it with Clone. One thread calls the processor at a time, and listeners run on that thread.
class VYR_API Scte35Processor : public Qen::CPublisher<void(AdpContainer const&)> {
public:
    Scte35Processor();

    /// The input, to subscribe to a source of fragments. It does not keep the processor alive.
    Qen::CFunctor<void(Fragment const&)> GetSubscriber() { return {&m_Defragmenter, &Defragmenter::PutFragment}; }

    /// The video that the messages travel with.
    void SetVideoCodecInfo(VideoCodecInfo_t const& info) { m_Converter.SetVideoCodecInfo(info); }

    /// Takes a Scte35Au, and logs any other unit.
    void PutAu(AccessUnit const& unit);

private:
    Scte35Defragmenter m_Defragmenter;
    Scte104Converter m_Converter;
};

} // namespace Vyr
