#pragma once

#include <qen/Mutex.h>
#include <vyr/media/display/DisplayCapabilities.h>
#include <vyr/media/picture/PictureConverter.h>
#include <vyr/media/picture/PictureOverlayProcessor.h>
#include <vyr/media/sound/SoundConverter.h>

#include <array>

namespace Vyr {

/// Fits decoded media to one display: pictures are converted to its format and then get their subtitles, and the sound
/// of each audio output is resampled to 48 kHz. Until a display format is set, pictures keep their own.
///
/// Thread-safe, but each audio output is fed by one thread at a time. Picture subscribers run under the adapter's lock,
/// inside PutPicture or a setter, and must not call back; the planes of an interlaced picture are reused after the
/// call. Sound subscribers run inside PutSound, without a lock.
class VYR_API DisplayAdapter : Qen::CUncopyable {
public:
    using PictureListener = Qen::CFunctor<void(Picture const&)>;
    /// Is also given the index of the audio output.
    using SoundListener = Qen::CFunctor<void(Sound const&, uint64_t)>;

    static constexpr uint64_t AUDIO_OUTPUT_COUNT = 8;

    explicit DisplayAdapter(DisplayCapabilities_t capabilities);

    void SetDisplayFormat(DisplayFormat_e format, PictureScaler::ScalingMode_e scalingMode);
    /// The field order into which interlaced input is brought before it is converted; true at first.
    void SetTopFieldFirst(bool topFieldFirst);
    void SetSubtitleOverlayInfo(SubtitleOverlayInfo_t const& info) { m_OverlayProcessor.SetSubtitleOverlayInfo(info); }

    void PutPicture(Picture const& picture);
    void PutSubtitle(SubtitlePesData_t const& subtitle) { m_OverlayProcessor.PutSubtitle(subtitle); }
    /// Sound for an output that does not exist is logged and dropped.
    void PutSound(Sound const& sound, uint64_t outputIndex);

    void SubscribePicture(PictureListener const& listener);
    void UnsubscribePicture(PictureListener const& listener);
    void SubscribeSound(SoundListener const& listener) { m_SoundListeners.Subscribe(listener); }
    void UnsubscribeSound(SoundListener const& listener) { m_SoundListeners.Unsubscribe(listener); }

private:
    void ReconfigurePictureConverter();

    DisplayCapabilities_t const m_Capabilities;

    Qen::CMutex m_Mutex{"DisplayAdapter"}; ///< Guards the picture path, down to m_PictureConverter.
    DisplayFormat_e m_DisplayFormat = DisplayFormat_e::Unknown;
    PictureScaler::ScalingMode_e m_ScalingMode{};
    bool m_TopFieldFirst = true;
    PictureInfo_t m_InputInfo;
    PictureOverlayProcessor m_OverlayProcessor;
    PictureConverter m_PictureConverter;

    Qen::CDelegate<void(Sound const&, uint64_t)> m_SoundListeners;
    std::array<SoundConverter, AUDIO_OUTPUT_COUNT> m_SoundConverters;
};

} // namespace Vyr
