#pragma once

#include "support/Bytes.h"

#include <vyr/tsproc/container/TsContainer.h>

// Transport streams, such as ReadFile(Ffmpeg(..., "ts")), played through a TsContainer on the calling thread.

namespace Vyr::Test {

/// Views of the whole 188-byte packets in one shared copy of the stream.
std::vector<TsPacket> SplitPackets(ByteView stream);

/// Runs the events that are due, and those that they post, until there are none.
void RunSchedule(Qen::CSchedule& schedule);

/// Puts the packets one by one, running the schedule after each.
void Play(ByteView stream, TsContainer& container, Qen::CSchedule& schedule);

/// The last map published. The stream is played twice, so that the order of its tables does not matter.
ProgramMap ProgramMapOf(ByteView stream);

/// Every fragment of the PID; they keep their bytes alive.
std::vector<Fragment> FragmentsOf(ByteView stream, unsigned pid, TsContainer::Descrambler descrambler = {});

/// The stream with about `percent` of its packets sent twice, each copy right after its packet, as ISO/IEC 13818-1
/// 2.4.3.3 allows. The same seed picks the same packets.
Bytes WithDoubledPackets(ByteView stream, unsigned percent, unsigned seed = 1);

/// The elementary stream that the fragments make up.
Bytes JoinFragments(std::vector<Fragment> const& fragments);

} // namespace Vyr::Test
