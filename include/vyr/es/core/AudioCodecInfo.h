#pragma once

#include <vyr/Export.h>

#include <cstdint>
#include <string>

namespace Vyr {

/// The parameters of an audio elementary stream.
struct VYR_API AudioCodecInfo_t {
    enum class Codec_e : uint32_t {
        Eac3,
        Aac, ///< Raw frames, without a transport syntax.
        Adts,
        Loas,
        AacMain, ///< For encoding only.
        MpegAudio,
        Smpte302,
        Ac3,
        DolbyE, ///< Carried in SMPTE 302M, and treated like it.
        Ac4,
        Ac3Encode, ///< Treated like Ac3, and the one value that selects the AC-3 encoder.
        None,
        NotSet
    };

    /// Front/rear channels as in ATSC A/52. 3/2 and 3/4 count a low-frequency channel too.
    enum class ChannelConfig_e : uint32_t {
        Unknown,
        DualMono, ///< 1+1
        Mono,     ///< 1/0
        Stereo,   ///< 2/0
        Front3,
        Front2Rear1,
        Front3Rear1,
        Front2Rear2,
        Front3Rear2, ///< 5.1
        Front3Rear3,
        Front3Rear4, ///< 7.1
        TwoPairs,    ///< 2+2
        ThreePairs,
        FourPairs,
        Invalid
    };

    enum class MpegLayer_e : uint32_t {
        None,
        Mpeg1Layer1,
        Mpeg1Layer2,
        Mpeg1Layer3,
        Mpeg2Layer1, ///< The lower sampling frequencies of ISO/IEC 13818-3.
        Mpeg2Layer2,
        Mpeg2Layer3
    };

    enum class AudioBitsPerSample_e : uint32_t { NotSet, Bits16, Bits20, Bits24, Bits32 };

    Codec_e codec = Codec_e::NotSet; ///< Set by the host or a chain, never by a data extractor.
    uint32_t sampleRate = 0;         ///< In Hz.
    bool parametricStereo = false;
    ChannelConfig_e channelConfig = ChannelConfig_e::Unknown;
    MpegLayer_e mpegLayer = MpegLayer_e::None;
    AudioBitsPerSample_e bitsPerSample = AudioBitsPerSample_e::NotSet;
    uint32_t ac4FrameRateIndex = 0; ///< As the AC-4 frame analyser reports it.

    /// Compares everything but the codec.
    bool operator==(AudioCodecInfo_t const& other) const;

    /// 0, with a log line, when the configuration is not known.
    unsigned GetChannelCount() const;
    /// 16, 20, 24 or 32; 0, with a log line, when not set.
    unsigned GetBitsPerSample() const;
};

/// One line for logs, such as "48000Hz 2/0 (16 bits)".
VYR_API std::string GetAudioCodecInfoString(AudioCodecInfo_t const& info);

} // namespace Vyr
