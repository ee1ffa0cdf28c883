#pragma once

#include <vyr/es/avc/AvcNal.h>

#include <vector>

namespace Vyr {

/// Writes the pieces of an FLV stream with H.264 and AAC into the caller's buffers. It keeps no state.
///
/// A stream is the header and a PreviousTagSize of 0, then each tag followed by a PreviousTagSize with its length.
/// Every operation returns 0 and stores the length written in `*size`, or returns -1 and writes nothing: for a null or
/// empty argument, an unsupported audio format or a tag body of 16 MiB or more. `out` must have room for the length
/// given with the operation. Timestamps are milliseconds, and NAL units have no start code.
class VYR_API FlvMuxer {
public:
    /// Supported are mono and stereo at 48000, 44100, 22050 and 11025 Hz.
    struct AudioSpecificConfig_t {
        uint8_t m_AudioObjectType = 0;
        uint8_t m_SamplingFrequencyIndex = 0;
        uint8_t m_ChannelConfiguration = 0;
    };

    /// 9 bytes.
    static int GenerateFlvHeader(int hasAudio, int hasVideo, unsigned char* out, uint32_t* size);
    /// 4 bytes.
    static int GeneratePreviousTagSize(uint32_t tagSize, unsigned char* out, uint32_t* size);
    /// The stream has no script data: this succeeds and touches neither argument.
    static int GenerateScriptTag(unsigned char* out, uint32_t* size);

    /// 27 bytes and both parameter sets.
    static int GenerateAvcSequenceHeader(unsigned char const* sps, uint16_t spsLength, unsigned char const* pps,
                                         uint16_t ppsLength, uint32_t timestamp, unsigned char* out, uint32_t* size);
    /// 20 bytes and the NAL unit. The composition time is 0, here and below.
    static int GenerateAvcNALU(unsigned char const* nal, uint32_t length, bool isKeyFrame, uint32_t timestamp,
                               unsigned char* out, uint32_t* size);
    /// 16 bytes, and each NAL unit with 4 more.
    static int GenerateAvcMultiNALU(std::vector<AvcNal> const& nals, bool isKeyFrame, uint32_t timestamp,
                                    unsigned char* out, uint32_t* size);
    /// 16 bytes.
    static int GenerateAvcEndOfSequence(uint32_t timestamp, unsigned char* out, uint32_t* size);

    /// 15 bytes.
    static int GenerateAacSequenceHeader(uint32_t timestamp, AudioSpecificConfig_t const& config, unsigned char* out,
                                         uint32_t* size);
    /// 13 bytes and the frame, which may be empty.
    static int GenerateAacRaw(unsigned char const* frame, uint32_t length, AudioSpecificConfig_t const& config,
                              uint32_t timestamp, unsigned char* out, uint32_t* size);
};

} // namespace Vyr
