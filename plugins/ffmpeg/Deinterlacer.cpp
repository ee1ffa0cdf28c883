/*
 * Turns each interlaced picture into two progressive ones with a libavfilter graph. PutPicture
 * converts a picture to planar samples, feeds it to the graph and queues the descriptions of two
 * results; DeliverFields pairs what comes out with that queue, restores the pixel format and
 * publishes. The queue and the graph's output have to stay in step. Drain empties and drops the
 * graph when the input changes kind or raster.
 */
#include "FormatConverter.h"
#include "Pictures.h"
#include "common/libav/PictureFrames.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/foundation/stats/Math.h>
#include <vyr/media/picture/PictureDeinterlacer.h>

#include <deque>

namespace Vyr::Libav {
namespace {

/// The filter reads four lines and three columns around a sample, in the chroma planes too.
constexpr uint64_t MIN_SIZE = 16;

/// Libavfilter's motion-adaptive "bwdif", on planar samples.
class Deinterlacer final : public PictureDeinterlacer {
public:
    void PutPicture(Picture const& picture) override
    {
        PictureInfo_t const& info = *picture.GetInfo();
        bool const isUsable =
            info.scanType == PictureInfo_t::ScanType_e::Interlaced && std::min(info.width, info.height) >= MIN_SIZE;
        FramePtr frame = isUsable ? BorrowFrame(picture) : nullptr;
        if (!frame) {
            // The fields still in the filter are earlier than this picture, so they are published
            // before it.
            Drain();
            Publish(picture);
            return;
        }

        FormatConverter::Raster_t const raster{static_cast<AVPixelFormat>(frame->format), frame->width, frame->height};
        if (raster != m_Raster) {
            Drain();
            Open(raster);
        }
        frame = m_Graph ? m_ToPlanar.Convert(std::move(frame), GetPlanarFormat(raster.format)) : nullptr;
        if (!frame)
            return;
        // Only a running count passes through the filter. The real times wait in m_Fields.
        frame->pts = m_FrameCount++;
        // A picture that the filter refused yields no output, and descriptions queued for it would
        // shift those of all later fields.
        if (Succeeded(av_buffersrc_write_frame(m_Source, frame.get()), "Deinterlacing"))
            ExpectFields(picture);
        DeliverFields();
    }

    void Drain() override
    {
        // The null frame marks the end of the stream and makes the filter release what it holds
        // back. The graph takes no input after that, so it is dropped. Delivery still needs
        // m_Raster, which is therefore reset afterwards.
        if (m_Graph && Succeeded(av_buffersrc_write_frame(m_Source, nullptr), "Deinterlacing"))
            DeliverFields();
        m_Graph.reset();
        m_Raster = {};
        m_Fields.clear();
    }

private:
    void Open(FormatConverter::Raster_t const& raster)
    {
        // Set before the graph is made, so that a failure is not tried again with each picture of
        // the same raster.
        m_Raster = raster;
        std::string const format = std::to_string(GetPlanarFormat(raster.format));
        std::string const description = "buffer@in=time_base=1/1:video_size=" + std::to_string(raster.width) + "x" +
                                        std::to_string(raster.height) + ":pix_fmt=" + format +
                                        ",bwdif=mode=send_field,buffersink@out";
        m_Graph.reset(avfilter_graph_alloc());
        int status = m_Graph ? 0 : AVERROR(ENOMEM);
        if (status >= 0) {
            m_Graph->nb_threads = 1;
            status = avfilter_graph_parse_ptr(m_Graph.get(), description.c_str(), nullptr, nullptr, nullptr);
        }
        if (status >= 0)
            status = avfilter_graph_config(m_Graph.get(), nullptr);
        if (!Succeeded(status, "Setting up the deinterlacer")) {
            m_Graph.reset();
            return;
        }
        // Both filters belong to the graph, and the pointers are valid only as long as it is.
        m_Source = avfilter_graph_get_filter(m_Graph.get(), "buffer@in");
        m_Sink = avfilter_graph_get_filter(m_Graph.get(), "buffersink@out");
    }

    void ExpectFields(Picture const& picture)
    {
        PictureInfo_t info = *picture.GetInfo();
        info.scanType = PictureInfo_t::ScanType_e::Progressive;
        info.fieldOrder = true;
        info.repeatFirstField = false;
        info.frameRateNumerator *= 2;

        Pcr const first = picture.GetPts();
        Pcr second;
        // The rate is doubled by now: at 25 pictures a second the numerator is 50 over 1, and the
        // second field comes 1/50 s after the first.
        if (first.IsValid() && info.frameRateNumerator != 0)
            second = first + Pcr(Math::Scale(Pcr::CLOCK_FREQUENCY, info.frameRateDenominator, info.frameRateNumerator));
        for (Pcr const& pts : {first, second})
            m_Fields.emplace_back(std::make_shared<PictureInfo_t>(info), pts, false);
    }

    void DeliverFields()
    {
        // Bwdif looks at the next picture too, so the fields of one normally come out when its
        // successor goes in. A negative result just means that nothing is ready.
        while (!m_Fields.empty()) {
            FramePtr frame = MakeFrame();
            if (av_buffersink_get_frame(m_Sink, frame.get()) < 0)
                return;
            Picture const field = m_Fields.front();
            // Removed before the conversion: if that fails, one field is lost and the next still
            // gets its own description.
            m_Fields.pop_front();
            frame = m_FromPlanar.Convert(std::move(frame), m_Raster.format);
            if (frame)
                Publish(WrapFrame(std::move(frame), field.GetInfo(), field.GetPts()));
        }
    }

    std::unique_ptr<AVFilterGraph, FreeWith<avfilter_graph_free>> m_Graph;
    AVFilterContext* m_Source = nullptr;
    AVFilterContext* m_Sink = nullptr;
    FormatConverter::Raster_t m_Raster; ///< Of the input that the graph was made, or failed to be made, for.
    // One converter for each direction, because a converter keeps a single swscale context and
    // would rebuild it at every change of direction.
    FormatConverter m_ToPlanar;
    FormatConverter m_FromPlanar;
    int64_t m_FrameCount = 0;
    std::deque<Picture> m_Fields; ///< The descriptions and times of the pictures that the filter still owes.
};

} // namespace

void RegisterDeinterlacer(char const* pluginName)
{
    RegisterPluginProduct<PictureDeinterlacer, Deinterlacer>(pluginName);
}

} // namespace Vyr::Libav
