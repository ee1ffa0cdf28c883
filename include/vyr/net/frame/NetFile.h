#pragma once

#include <vyr/net/packet/EthFrame.h>

#include <string>

namespace Vyr {

/// A capture file of Ethernet frames, a product of the plug-in "pcap".
///
/// Times are microseconds since the file's first frame, and never step back while reading on. The three operations on
/// parsing may be called from any thread; the others belong to one thread at a time.
class VYR_API NetFile {
public:
    virtual ~NetFile() = default;

    /// Reading begins at `startTime`. With `parse`, the whole file is also measured in the background.
    virtual bool Open(std::string const& path, bool parse, uint64_t startTime) = 0;

    /// In percent.
    virtual unsigned int GetParseProgress() const = 0;
    virtual void StopParsing() = 0;
    /// The time of the last frame parsed so far.
    virtual uint64_t GetDuration() const = 0;

    /// The time of the frame last read.
    virtual uint64_t GetFrameTime() const = 0;
    /// The next frame read is the first at or after that time.
    virtual void Seek(uint64_t time) = 0;
    /// Fills the frame's buffer, cuts it to size and stamps it with the capture time in microseconds since 1970. Frames
    /// too long for the buffer are passed over. False at the end of the file or on an error.
    virtual bool ReadFrame(EthFrame& frame) = 0;
};

} // namespace Vyr
