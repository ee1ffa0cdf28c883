#pragma once

#include <vyr/es/core/VideoDataExtractor.h>
#include <vyr/es/hevc/HevcAu.h>
#include <vyr/es/hevc/HevcSyntax.h>
#include <vyr/foundation/stats/FramerateAssessor.h>

#include <optional>

namespace Vyr {

/// Reads the parameters, HDR metadata, frame types and A/53 captions of HevcAu units. Where the SPS gives no frame
/// rate, it is inferred from the time stamps at each I picture.
///
/// For each unit it publishes the caption packets, then changed parameters, then the unit. A unit with a broken SEI
/// message is dropped.
class VYR_API HevcDataExtractor : public VideoDataExtractor {
public:
    void PutAu(AccessUnit const& unit) override;

private:
    bool ExtractDataFromAu(HevcAu const& au);
    void ExtractDataFromSps(HevcNal const& nal);
    void ExtractDataFromPps(HevcNal const& nal);
    void ExtractDataFromSlice(HevcNal const& nal);
    bool ExtractDataFromSei(HevcAu const& au, HevcNal const& nal);
    void ExtractDataFromPicTiming(RbspReader& reader);
    void ExtractDataFromMasteringDisplay(RbspReader& reader);
    void ExtractDataFromContentLightLevel(RbspReader& reader);
    void ExtractDataFromAlternativeTransferCharacteristics(RbspReader& reader);
    bool InferFramerateFromPts(HevcAu const& au);
    void PopulateCodec(VideoAccessUnit& unit) const;

    VideoCodecInfo_t m_WorkingInfo;
    std::optional<HevcSps_t> m_Sps;
    std::optional<HevcPps_t> m_Pps;
    HevcSlice_t m_Slice;
    bool m_UnitHasSlice = false;
    bool m_FrameRateMissing = false;
    FramerateAssessor m_FramerateAssessor;
};

} // namespace Vyr
