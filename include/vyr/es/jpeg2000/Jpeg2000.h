#pragma once

#include <vyr/es/core/Defragmenter.h>
#include <vyr/es/core/PesCollector.h>
#include <vyr/es/core/VideoDataExtractor.h>
#include <vyr/es/jpeg2000/Jpeg2000Au.h>
#include <vyr/foundation/stats/FramerateAssessor.h>

namespace Vyr {

/// Publishes each PES packet of up to 1000000 bytes as a Jpeg2000Au, when it has the length that it announced, or else
/// when the next one begins or at Drain. One that lost bytes on the way is dropped. Subscribers may keep the unit.
///
/// A packet's first fragment must show its form: five bytes of an "elsm" unit, or 101 of an intoPIX one.
class VYR_API Jpeg2000Defragmenter : public VideoDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;
    void Drain() override;

private:
    void SendCompleteAu();

    PesCollector m_Collector{1000000};
};

/// Reports the parameters of Jpeg2000Aus, and passes on as I frames those whose headers parse.
class VYR_API Jpeg2000DataExtractor : public VideoDataExtractor {
public:
    void PutAu(AccessUnit const& unit) override;
    /// An intoPIX unit has no frame rate but its time stamp, which joins those seen before to tell one.
    bool ExtractDataFromAu(Jpeg2000Au const& unit, VideoCodecInfo_t& info) const;

private:
    bool ExtractDataFromIntopixAu(Jpeg2000Au const& unit, VideoCodecInfo_t& info) const;

    mutable FramerateAssessor m_FramerateAssessor;
};

/// Sets the size, pixel format, profile, level and tier.
VYR_API void ExtractDataFromCs(Jpeg2000Au::CodeStream_t const& codeStream, VideoCodecInfo_t& info);

} // namespace Vyr
