#pragma once

#include <vyr/es/audio/Eac3Frame.h>
#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/SyncWordDefragmenter.h>

#include <vector>

namespace Vyr {

/// Groups the syncframes of an AC-3 or E-AC-3 stream into Eac3TimeSlices.
///
/// A slice is published when what follows it turns out not to belong to it, where bytes were lost, or at Drain.
/// One without a PTS of its own follows on from the slice before it.
class VYR_API Eac3Defragmenter : public SyncWordDefragmenter {
public:
    Eac3Defragmenter();

    /// Publishes the slice in progress too.
    void Drain() override;

private:
    std::optional<size_t> OnHeader(ByteSlice const& header) override;
    void OnFrame(ByteSlice const& data) override;
    void OnRefusal(Refusal_e reason, size_t count) override;
    void OnLostFrame(ByteSlice const& header, Pcr const& pts) override;
    void OnLoss() override;
    void SendCompleteTimeSlice();

    ByteSlice m_Slice; ///< The complete frames of the slice in progress.
    std::vector<size_t> m_Offsets;
    Pcr m_SlicePts;
};

/// Reports the parameters of Eac3TimeSlices, and the bitrate when it changes.
class VYR_API Eac3DataExtractor : public AudioDataExtractor {
public:
    Eac3DataExtractor() : AudioDataExtractor(AudioBitrateMeter::Report_e::OnChange) {}

    void PutAu(AccessUnit const& unit) override;
    /// Sets the sample rate and the layout.
    void ExtractDataFromTimeSlice(Eac3TimeSlice const& slice, AudioCodecInfo_t& info) const;
};

} // namespace Vyr
