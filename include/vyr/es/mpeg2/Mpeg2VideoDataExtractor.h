#pragma once

#include <vyr/es/core/VideoDataExtractor.h>
#include <vyr/es/mpeg2/Mpeg2VideoSyntax.h>

namespace Vyr {

/// Reads the parameters, frame types and A/53 captions of Mpeg2VideoAu units.
///
/// For each unit it publishes changed parameters, then the unit, then its caption packets. A picture without a PTS
/// gets one from its temporal_reference, provided that the last I picture had a PTS and the frame rate is known.
class VYR_API Mpeg2VideoDataExtractor : public VideoDataExtractor {
public:
    void PutAu(AccessUnit const& unit) override;

private:
    Pcr ComputePts(Mpeg2VideoPictureHeader_t const& picture) const;
    void Extract708DataFromUserData(Mpeg2VideoAu const& au, Pcr const& pts);

    uint32_t m_FrameRateCode = 0; ///< Of the last sequence header.
    Pcr m_AnchorPts;              ///< Of the last I picture.
    uint32_t m_AnchorTemporalReference = 0;
};

} // namespace Vyr
