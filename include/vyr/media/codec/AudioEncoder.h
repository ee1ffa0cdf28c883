#pragma once

#include <qen/Functor.h>
#include <vyr/es/core/AudioAccessUnit.h>
#include <vyr/media/sound/Sound.h>

namespace Vyr {

/// A plug-in's audio encoder. One thread drives it at a time; it may call its subscribers there or on a thread of its
/// own. It goes on working after Drain.
class VYR_API AudioEncoder : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(AudioAccessUnit const&)>;

    /// The meanings of the numbered fields are those of the supplied plug-ins.
    struct Config_t {
        uint32_t encoderParam1 = 1; ///< 0 leaves the low-frequency channel of 3/2 sound out.
        AudioCodecInfo_t::ChannelConfig_e channelConfig = AudioCodecInfo_t::ChannelConfig_e::Stereo;
        uint32_t sampleRate = 48'000; ///< In Hz.
        uint32_t bitrate = 448'000;   ///< In bits per second; 0 lets the encoder choose.
        uint32_t encoderParam2 = 31;  ///< (E-)AC-3 dialnorm: dialogue lies 1 to 31 dB below full scale; 0 for 31.
        uint32_t encoderParam3 = 0;   ///< (E-)AC-3 bsmod: the kind of service; 5 and 6 need mono.
        uint32_t encoderParam4 = 105; ///< (E-)AC-3 mixing level, 80 to 111 dB SPL; 0 sends neither it nor the room.
        uint32_t encoderParam5 = 2;   ///< (E-)AC-3 room type: 0 not indicated, 1 large, 2 small.
        bool encoderFlag1 = true;     ///< (E-)AC-3 copyright bit.
        bool encoderFlag2 = true;     ///< (E-)AC-3 original bit.
        uint32_t encoderParam6 = 0;   ///< Audio bandwidth in Hz; 0 lets the encoder choose.

        bool operator==(Config_t const&) const = default;
    };

    virtual ~AudioEncoder();

    virtual void Configure(Config_t const& config) = 0;
    /// Takes sound of the configured layout and rate, in blocks of any length.
    virtual void PutSound(Sound const& sound) = 0;
    virtual void Subscribe(Listener const& listener) = 0;
    virtual void Unsubscribe(Listener const& listener) = 0;
    /// Delivers what the encoder still holds.
    virtual void Drain() = 0;
};

/// Raw AAC-LC frames. From the plug-in "ffmpeg", like the next three.
class VYR_API AacEncoder : public AudioEncoder {};
/// Raw frames of AAC's Main profile.
class VYR_API AacMainEncoder : public AudioEncoder {};
class VYR_API AdtsEncoder : public AudioEncoder {};
class VYR_API LoasEncoder : public AudioEncoder {};
/// From the plug-in "dolby-ddpenc", like the next; up to 5.1 channels.
class VYR_API Ac3Encoder : public AudioEncoder {};
class VYR_API Eac3Encoder : public AudioEncoder {};

} // namespace Vyr
