#include "Pictures.h"
#include "SubtitleDecoder.h"

#include <qen/Delegate.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/picture/PictureOverlayProcessor.h>

#include <algorithm>
#include <deque>

namespace Vyr::Libav {
namespace {

using Kind = SubtitleOverlayInfo_t::SubtitleType_e;

/// A record that is further ahead of the pictures is on another time line.
constexpr uint64_t MAX_LEAD = 10 * Pcr::BASE_FREQUENCY;
/// Longer than a video codec holds a picture back. A greater step back in time is a discontinuity.
constexpr uint64_t MAX_REORDERING = Pcr::BASE_FREQUENCY;
constexpr size_t MAX_WAITING = 1024;
/// That of a PES packet.
constexpr size_t MAX_RECORD_SIZE = 65536;

std::unique_ptr<SubtitleDecoder> MakeDecoder(SubtitleOverlayInfo_t const& settings)
{
    switch (settings.subtitleType) {
    case Kind::Teletext: return MakeTeletextDecoder(settings);
    case Kind::DvbSubtitles: return MakeDvbSubtitleDecoder(settings);
    case Kind::ClosedCaptions: return MakeCaptionDecoder(settings);
    default: return nullptr;
    }
}

bool IsAhead(Pcr const& time, Pcr const& of, uint64_t maxTicks)
{
    return time.IsValid() && of.IsValid() && time != of && (time - of).GetBase() <= maxTicks;
}

/// Records wait undecoded for their picture, so the decoder always holds the screen that is showing.
class Overlay final : public SubtitleOverlay {
public:
    void Configure(SubtitleOverlayConfig_t const& config) override
    {
        m_Kind = config.overlayInfo.subtitleType;
        m_Canvas = SubtitleCanvas(config.pictureInfo);
        m_Decoder = m_Canvas.GetWidth() != 0 && m_Canvas.GetHeight() != 0 ? MakeDecoder(config.overlayInfo) : nullptr;
        m_Waiting.clear();
        m_HasChanged = false;
    }

    void PutSubtitle(SubtitlePesData_t const& subtitle) override
    {
        if (!m_Decoder || PictureOverlayProcessor::Translate(subtitle.type) != m_Kind)
            return;
        if (m_Waiting.size() == MAX_WAITING)
            DecodeOldest();
        AccessUnit const& unit = subtitle.accessUnit;
        m_Waiting.emplace(FindPlace(unit.GetPts()), unit.GetData().Sub(0, MAX_RECORD_SIZE).Clone(), unit.GetPts(),
                          Pcr());
    }

    void PutPicture(Picture const& picture) override
    {
        AdvanceTo(picture.GetPts());
        if (m_Canvas.IsEmpty() || !m_Canvas.Fits(picture)) {
            m_Listeners(picture);
            return;
        }
        Picture copy(picture, false, true);
        m_Canvas.BlendOnto(copy);
        m_Listeners(copy);
    }

    void Subscribe(Listener const& listener) override { m_Listeners.Subscribe(listener); }
    void Unsubscribe(Listener const& listener) override { m_Listeners.Unsubscribe(listener); }

private:
    /// Captions ride in the video, so they come in its coding order, and only make sense in the order of display.
    std::deque<AccessUnit>::const_iterator FindPlace(Pcr const& pts) const
    {
        if (m_Kind != Kind::ClosedCaptions)
            return m_Waiting.end();
        auto const isLater = [&](AccessUnit const& unit) { return IsAhead(unit.GetPts(), pts, MAX_REORDERING); };
        return std::find_if_not(m_Waiting.rbegin(), m_Waiting.rend(), isLater).base();
    }

    void AdvanceTo(Pcr const& now)
    {
        while (!m_Waiting.empty() && !IsAhead(m_Waiting.front().GetPts(), now, MAX_LEAD))
            DecodeOldest();
        if (std::exchange(m_HasChanged, false)) {
            m_Canvas.Clear();
            m_Decoder->Draw(m_Canvas);
            m_ShownSince.SetInvalid();
        }
        if (!m_ShownSince.IsValid())
            m_ShownSince = now;
        else if (!m_Canvas.IsEmpty() && now.IsValid() && Pcr::AbsDiff(now, m_ShownSince).GetBase() >= m_Duration)
            m_Canvas.Clear();
    }

    void DecodeOldest()
    {
        if (auto const milliseconds = m_Decoder->Put(m_Waiting.front().GetData())) {
            m_Duration = *milliseconds * Pcr::BASE_FREQUENCY / 1000;
            m_HasChanged = true;
        }
        m_Waiting.pop_front();
    }

    Qen::CDelegate<void(Picture const&)> m_Listeners;
    Kind m_Kind = Kind::None;
    std::unique_ptr<SubtitleDecoder> m_Decoder;
    std::deque<AccessUnit> m_Waiting;
    SubtitleCanvas m_Canvas{PictureInfo_t()};
    bool m_HasChanged = false; ///< The decoder's screen is not on the canvas yet.
    Pcr m_ShownSince;
    uint64_t m_Duration = 0; ///< In 90 kHz ticks.
};

} // namespace

void RegisterSubtitleOverlay(char const* pluginName)
{
    RegisterPluginProduct<SubtitleOverlay, Overlay>(pluginName);
}

} // namespace Vyr::Libav
