/*
 * Scales each picture to the configured size and format and publishes it at once with its own time
 * stamp. Configure prepares the converter and the target, and PutPicture drops pictures while that
 * target has no size. m_Refusing limits the log to the first picture of each run of refusals.
 */
#include "FormatConverter.h"
#include "Pictures.h"
#include "common/libav/PictureFrames.h"

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/picture/PictureScaler.h>

namespace Vyr::Libav {
namespace {

/// Indexed by ScalingMode_e.
constexpr int FILTERS[] = {SWS_BICUBIC, SWS_BILINEAR, SWS_LANCZOS, SWS_POINT};
// Also keeps the casts to int in range.
constexpr uint64_t MAX_SIZE = 16384;

class Scaler final : public PictureScaler {
public:
    void Configure(uint64_t width, uint64_t height, PictureInfo_t::PixelFormat_t const& pixelFormat,
                   ScalingMode_e mode) override
    {
        // A mode outside the table, even a negative one, becomes an index that is too large and
        // falls back to the first filter.
        auto const index = static_cast<size_t>(mode);
        m_Converter = FormatConverter(FILTERS[index < std::size(FILTERS) ? index : 0]);
        // A hardware format or an excessive size leaves the target like this, and PutPicture then
        // refuses every picture.
        m_Target = {};
        if (width <= MAX_SIZE && height <= MAX_SIZE && !pixelFormat.hardware)
            m_Target = {ToLibav(pixelFormat.format), static_cast<int>(width), static_cast<int>(height)};
        m_Refusing = false;
    }

    void PutPicture(Picture const& picture) override
    {
        FramePtr frame = m_Target.width != 0 && m_Target.height != 0 ? BorrowFrame(picture) : nullptr;
        if (!frame) {
            if (!std::exchange(m_Refusing, true))
                Qen::MyPrintf("PictureScaler: Cannot scale %s", GetPictureInfoString(*picture.GetInfo()).c_str());
            return;
        }
        m_Refusing = false;

        // A copy, because a target without a format takes that of each picture, which may change
        // between pictures.
        FormatConverter::Raster_t target = m_Target;
        if (target.format == AV_PIX_FMT_NONE)
            target.format = static_cast<AVPixelFormat>(frame->format);
        frame = m_Converter.Scale(std::move(frame), target);
        // A frame that needed no change is still only borrowed; cloning gives it planes of its own.
        if (frame && frame->buf[0] == nullptr)
            frame.reset(av_frame_clone(frame.get()));
        if (frame)
            Publish(WrapFrame(std::move(frame), std::make_shared<PictureInfo_t>(*picture.GetInfo()), picture.GetPts()));
    }

    // PutPicture holds nothing back, so there is nothing to deliver.
    void Drain() override {}

private:
    FormatConverter m_Converter;
    FormatConverter::Raster_t m_Target; ///< Of no size while there is no usable configuration.
    bool m_Refusing = false;
};

} // namespace

void RegisterScaler(char const* pluginName)
{
    RegisterPluginProduct<PictureScaler, Scaler>(pluginName);
}

} // namespace Vyr::Libav
