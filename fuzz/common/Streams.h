#pragma once

#include "fuzz/common/Harness.h"

#include <vyr/es/core/Fragment.h>
#include <vyr/tsproc/container/Program.h>

#include <memory>

namespace Vyr::Fuzz {

using StreamType = Program::StreamType_e;

/// All that a host would put behind one elementary stream, short of a decoder.
class StreamParser {
public:
    virtual ~StreamParser() = default;
    virtual void PutFragment(Fragment const& fragment) = 0;
    /// At the end of the stream.
    virtual void Drain() {}
};

/// Null for a type that the library does not parse.
std::unique_ptr<StreamParser> MakeParser(StreamType type);

/// For the harnesses of elementary streams. The first byte of the input picks one of the types; each record after it
/// is the payload of a PES packet, or a section, and its control byte tells how it is timed and cut into fragments.
void RunStream(std::span<StreamType const> types, ByteView input, FakeClock& clock);
/// Adds an input of that form, of no more than some kilobytes, unless there are no payloads.
void AddStreamSeed(Seeds& seeds, std::span<StreamType const> types, StreamType type,
                   std::vector<Bytes> const& payloads);

/// The payloads of the PES packets on a PID.
std::vector<Bytes> PesPayloadsOf(ByteView stream, unsigned pid);
/// Those of the one stream that ffmpeg makes from the arguments.
std::vector<Bytes> EncodedPayloads(std::string const& arguments);

} // namespace Vyr::Fuzz
