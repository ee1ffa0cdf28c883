#pragma once

#include <qen/Functor.h>
#include <vyr/anc/core/SubtitlePesData.h>
#include <vyr/media/display/SubtitleOverlayInfo.h>
#include <vyr/media/picture/Picture.h>

namespace Vyr {

struct SubtitleOverlayConfig_t {
    SubtitleOverlayInfo_t overlayInfo;
    PictureInfo_t pictureInfo;
};

/// Draws subtitles on pictures; a product of the plug-in "ffmpeg". One thread drives it at a time.
class VYR_API SubtitleOverlay : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(Picture const&)>;

    virtual ~SubtitleOverlay() = default;

    /// Forgets the subtitles that it was given before.
    virtual void Configure(SubtitleOverlayConfig_t const& config) = 0;
    /// The record is copied, and takes effect with the first picture that is not earlier than it. It does so with the
    /// next picture when either has no PTS, or when it lies more than ten seconds ahead. Captions may come in
    /// the coding order of their pictures.
    virtual void PutSubtitle(SubtitlePesData_t const& subtitle) = 0;
    /// Delivers the picture itself or, while a subtitle shows, a copy with the subtitle on it.
    virtual void PutPicture(Picture const& picture) = 0;
    virtual void Subscribe(Listener const& listener) = 0;
    virtual void Unsubscribe(Listener const& listener) = 0;
};

} // namespace Vyr
