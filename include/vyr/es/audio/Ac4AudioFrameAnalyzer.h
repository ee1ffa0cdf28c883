#pragma once

#include <vyr/es/core/AccessUnit.h>

#include <cstdint>

namespace Vyr {

/// Reads the parameters of AC-4 sync frames; a product of the plug-in "dolby-ac4". One thread calls it at a time.
class VYR_API Ac4AudioFrameAnalyzer {
public:
    enum class ChannelMode_e : uint32_t {
        Unknown,
        Mono,
        Stereo,
        MatrixSurroundStereo,
        BinauralStereo,
        DualMono,
        Front3,
        Quad,
        Surround5_1,
        Surround7_1
    };

    virtual ~Ac4AudioFrameAnalyzer() = default;

    /// Takes one whole sync frame. After true, the other operations describe that frame.
    virtual bool AnalyzeFrame(AccessUnit const& frame) = 0;
    virtual ChannelMode_e GetChannelMode() const = 0;
    virtual uint32_t GetSampleRate() const = 0;
    /// Per channel.
    virtual uint32_t GetSampleCount() const = 0;
    /// 1 for frames of 2048 samples, 2 to 14 for the video rates from 23.976 to 120 Hz; 0 when not known.
    virtual uint32_t GetFrameRateIndex() const = 0;
};

} // namespace Vyr
