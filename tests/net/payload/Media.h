#pragma once

#include "support/Files.h"
#include "support/Generate.h"
#include "support/Slices.h"

#include <vyr/es/core/Defragmenter.h>

// Small coded streams, and what ffmpeg decodes them to.

namespace Vyr::Test::Media {

inline constexpr size_t PICTURE_COUNT = 10;

/// Has delimiters, and pictures that need several packets.
inline std::string AvcFile()
{
    return Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25 -frames:v 10 -c:v libx264 -bf 0 -x264-params aud=1", "h264");
}

inline std::string HevcFile()
{
    return Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25 -frames:v 10 -c:v libx265 -x265-params aud=1:bframes=0", "hevc");
}

/// AAC-LC, stereo at 48 kHz.
inline std::string AdtsFile()
{
    return Ffmpeg("-f lavfi -i anoisesrc=d=0.4:r=48000:seed=1 -ac 2 -c:a aac -b:a 192k", "aac");
}

/// The frames of AdtsFile without their headers.
inline std::vector<Bytes> AacFrames()
{
    constexpr size_t HEADER_SIZE = 7;
    Bytes const stream = ReadFile(AdtsFile());
    std::vector<Bytes> frames;
    for (ByteView rest = stream; !rest.empty();) {
        size_t const length = LoadBe24(&rest[3]) >> 5 & 0x1FFF;
        frames.push_back(ToBytes(rest.subspan(HEADER_SIZE, length - HEADER_SIZE)));
        rest = rest.subspan(length);
    }
    return frames;
}

/// Calls the listener with every access unit of the file, the last included. Their PTSs rise.
inline void ForEachAu(Defragmenter&& defragmenter, std::string const& path, Defragmenter::Listener const& listener)
{
    ByteSlice const stream = ToSlice(ReadFile(path));
    defragmenter.Subscribe(listener);
    for (size_t offset = 0; offset < stream.size(); offset += 16)
        defragmenter.PutFragment(Fragment(stream.Sub(offset, 16), Pcr(offset, 0), 0));
    defragmenter.PutFragment(Fragment(stream.Sub(0, 32), Pcr(), 0)); // a delimiter ends the last
}

} // namespace Vyr::Test::Media
