#pragma once

#include <vyr/media/picture/PictureScaler.h>

#include <vector>

/// Whether size, frame rate (as written: 50/2 is not 25/1), pixel format and scan type are equal.
VYR_API bool ParametersMatch(Vyr::PictureInfo_t const& a, Vyr::PictureInfo_t const& b);

namespace Vyr {

/// Brings pictures of any format to one size, pixel format, frame rate and scan type, through those that it needs of
///
///     3:2 pulldown → field order → deinterlacer → scaler → frame rate → interlacer
///
/// Pictures pass unchanged until there is a target, and so do segmented frames. A stage whose plug-in is missing is
/// left out. Interlaced output is top field first, and its planes are reused: copy them to keep them.
///
/// Not thread-safe. Subscribers run on the calling thread, and must not reconfigure the converter.
class VYR_API PictureConverter : public PictureProcessor {
public:
    /// Drains first, unless nothing changes. `useHardware` asks the plug-in "qsv" for the scaler instead of "ffmpeg".
    void ConfigureOutput(PictureInfo_t const& target, bool useHardware, PictureScaler::ScalingMode_e scalingMode);

    /// A picture of another format than the last drains the stages and replaces them.
    void PutPicture(Picture const& picture) override;
    void Drain() override;

private:
    void ConfigureProcessors();
    void AppendDeinterlacing();
    void AppendScaling();
    void AppendRetiming();
    void Append(std::unique_ptr<PictureProcessor> processor);
    void SendPicture(Picture const& picture) { Publish(picture); }

    PictureInfo_t m_InputInfo;
    PictureInfo_t m_OutputInfo;
    bool m_UseHardware = false;
    PictureScaler::ScalingMode_e m_ScalingMode{};
    std::vector<std::unique_ptr<PictureProcessor>> m_Processors;
};

} // namespace Vyr
