/*
 * Turns incoming pictures into the configured raster, rate and scan type by sending them through a
 * chain of processors, each subscribed to the one before it. The chain is built when a picture
 * arrives whose parameters differ from the last one's, and only the stages that this input and
 * output need go in. The last stage publishes into SendPicture; with an empty chain, pictures go
 * there directly.
 */
#include <vyr/media/picture/PictureConverter.h>

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/picture/PictureDeinterlacer.h>
#include <vyr/media/picture/PictureFieldModifier.h>
#include <vyr/media/picture/PictureFrameRateConverter.h>
#include <vyr/media/picture/PictureInterlacer.h>
#include <vyr/media/picture/PicturePulldown32.h>

#include "media/picture/Formats.h"

bool ParametersMatch(Vyr::PictureInfo_t const& a, Vyr::PictureInfo_t const& b)
{
    return HaveSameRaster(a, b) && GetRate(a) == GetRate(b) && a.scanType == b.scanType;
}

namespace Vyr {

void PictureConverter::ConfigureOutput(PictureInfo_t const& target, bool useHardware,
                                       PictureScaler::ScalingMode_e scalingMode)
{
    if (ParametersMatch(target, m_OutputInfo) && useHardware == m_UseHardware && scalingMode == m_ScalingMode)
        return;
    // Drain comes first so that held pictures leave before the settings change. It also clears
    // m_InputInfo, which makes the next picture rebuild the chain.
    Drain();
    m_OutputInfo = target;
    m_UseHardware = useHardware;
    m_ScalingMode = scalingMode;
}

void PictureConverter::PutPicture(Picture const& picture)
{
    if (!ParametersMatch(*picture.GetInfo(), m_InputInfo)) {
        Drain();
        m_InputInfo = *picture.GetInfo();
        ConfigureProcessors();
    }
    if (m_Processors.empty())
        SendPicture(picture);
    else
        m_Processors.front()->PutPicture(picture);
}

void PictureConverter::Drain()
{
    // Front to back, so that what one stage releases can still run through the next before that
    // one is drained.
    for (auto const& processor : m_Processors)
        processor->Drain();
    m_InputInfo = {};
}

void PictureConverter::ConfigureProcessors()
{
    if (m_InputInfo.width == 0 || m_OutputInfo.width == 0)
        return;
    m_Processors.clear();
    if (m_InputInfo.scanType == PictureInfo_t::ScanType_e::SegmentedFrame) {
        Qen::MyPrintf("Progressive Segmented Frame is not supported.");
        return;
    }

    if (IsInterlaced(m_InputInfo))
        AppendDeinterlacing();
    if (!HaveSameRaster(m_InputInfo, m_OutputInfo))
        AppendScaling();
    if (GetRate(m_InputInfo) != GetRate(m_OutputInfo) || IsInterlaced(m_InputInfo) || IsInterlaced(m_OutputInfo))
        AppendRetiming();
    if (!m_Processors.empty())
        m_Processors.back()->Subscribe({this, &PictureConverter::SendPicture});
}

void PictureConverter::AppendDeinterlacing()
{
    Append(std::make_unique<PicturePulldown32>());
    auto modifier = std::make_unique<PictureFieldModifier>();
    modifier->ConfigureOutput(m_OutputInfo.fieldOrder);
    Append(std::move(modifier));
    Append(CreatePluginProduct<PictureDeinterlacer>("ffmpeg"));
}

void PictureConverter::AppendScaling()
{
    auto scaler = CreatePluginProduct<PictureScaler>(m_UseHardware ? "qsv" : "ffmpeg");
    if (scaler)
        scaler->Configure(m_OutputInfo.width, m_OutputInfo.height, m_OutputInfo.pixelFormat, m_ScalingMode);
    Append(std::move(scaler));
}

void PictureConverter::AppendRetiming()
{
    bool const interlace = IsInterlaced(m_OutputInfo);
    auto converter = std::make_unique<PictureFrameRateConverter>();
    // The interlacer weaves two pictures into one, so it must be fed at twice the output rate: for
    // 25/1 interlaced the converter delivers 50/1.
    converter->ConfigureOutput(m_OutputInfo.frameRateNumerator * (interlace ? 2 : 1),
                               m_OutputInfo.frameRateDenominator);
    Append(std::move(converter));
    if (interlace)
        Append(std::make_unique<PictureInterlacer>());
}

void PictureConverter::Append(std::unique_ptr<PictureProcessor> processor)
{
    // A null stage is left out and its neighbours are joined directly. The raw pointer subscribed
    // below stays valid after the move, as the processor itself does not move.
    if (!processor)
        return;
    if (!m_Processors.empty())
        m_Processors.back()->Subscribe({processor.get(), &PictureProcessor::PutPicture});
    m_Processors.push_back(std::move(processor));
}

} // namespace Vyr
