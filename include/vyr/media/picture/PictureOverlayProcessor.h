#pragma once

#include <qen/Delegate.h>
#include <qen/Mutex.h>
#include <vyr/media/picture/SubtitleOverlay.h>

namespace Vyr {

/// Burns teletext, DVB subtitles or CEA-608 captions into pictures, with a SubtitleOverlay.
///
/// Pictures pass unchanged until a subtitle of the wanted kind has come, and again after each change of the settings or
/// of the picture format. Thread-safe. Subscribers run inside PutPicture, under the lock, and must not call back.
class VYR_API PictureOverlayProcessor : public Qen::CPublisher<void(Picture const&)> {
public:
    ~PictureOverlayProcessor();

    void SetSubtitleOverlayInfo(SubtitleOverlayInfo_t const& info);
    /// Records of another kind than the wanted one are ignored.
    void PutSubtitle(SubtitlePesData_t const& subtitle);
    void PutPicture(Picture const& picture);

    static SubtitleOverlayInfo_t::SubtitleType_e Translate(SubtitlePesData_t::SubtitleType_e type);

private:
    void ReceivePicture(Picture const& picture) { Publish(picture); }
    void ResetOverlay();
    void SetOverlay();

    Qen::CMutex m_Mutex{"OverlayProcessor"};
    std::unique_ptr<SubtitleOverlay> m_Overlay;
    SubtitleOverlayConfig_t m_Config;
    bool m_SubtitleSeen = false; ///< Since the last reset: a missing product is asked for only once.
};

} // namespace Vyr
