/*
 * Routes pictures through a subtitle overlay plugin that is created only once a subtitle of the
 * chosen kind arrives; until then pictures are published unchanged. A new picture description or
 * overlay setting discards the plugin, and the next matching subtitle creates one with the current
 * configuration. One mutex guards the configuration and the overlay across these calls.
 */
#include <vyr/media/picture/PictureOverlayProcessor.h>

#include <vyr/foundation/plugin/PluginFactory.h>

namespace Vyr {

PictureOverlayProcessor::~PictureOverlayProcessor()
{
    ResetOverlay();
}

void PictureOverlayProcessor::SetSubtitleOverlayInfo(SubtitleOverlayInfo_t const& info)
{
    std::lock_guard const lock(m_Mutex);
    if (info == m_Config.overlayInfo)
        return;
    m_Config.overlayInfo = info;
    ResetOverlay();
}

void PictureOverlayProcessor::PutSubtitle(SubtitlePesData_t const& subtitle)
{
    auto const kind = Translate(subtitle.type);
    std::lock_guard const lock(m_Mutex);
    if (kind == SubtitleOverlayInfo_t::SubtitleType_e::None || kind != m_Config.overlayInfo.subtitleType)
        return;
    // Set even when creation fails, so the plugin is not tried again for each subtitle until
    // ResetOverlay clears the flag.
    if (!std::exchange(m_SubtitleSeen, true))
        SetOverlay();
    if (m_Overlay)
        m_Overlay->PutSubtitle(subtitle);
}

void PictureOverlayProcessor::PutPicture(Picture const& picture)
{
    std::lock_guard const lock(m_Mutex);
    if (*picture.GetInfo() != m_Config.pictureInfo) {
        m_Config.pictureInfo = *picture.GetInfo();
        ResetOverlay();
    }
    if (m_Overlay)
        m_Overlay->PutPicture(picture);
    else
        Publish(picture);
}

SubtitleOverlayInfo_t::SubtitleType_e PictureOverlayProcessor::Translate(SubtitlePesData_t::SubtitleType_e type)
{
    // Relies on both enums listing the kinds in the same order, the overlay's one place later.
    return type <= SubtitlePesData_t::SUBTITLE_CC ? static_cast<SubtitleOverlayInfo_t::SubtitleType_e>(type + 1)
                                                  : SubtitleOverlayInfo_t::SubtitleType_e::None;
}

void PictureOverlayProcessor::ResetOverlay()
{
    if (m_Overlay)
        m_Overlay->Unsubscribe({this, &PictureOverlayProcessor::ReceivePicture});
    m_Overlay.reset();
    m_SubtitleSeen = false;
}

void PictureOverlayProcessor::SetOverlay()
{
    m_Overlay = CreatePluginProduct<SubtitleOverlay>("ffmpeg");
    if (!m_Overlay)
        return;
    m_Overlay->Configure(m_Config);
    m_Overlay->Subscribe({this, &PictureOverlayProcessor::ReceivePicture});
}

} // namespace Vyr
