#pragma once

#include "support/Bytes.h"

#include <cstdint>
#include <map>

// What tshark, ffprobe and ffmpeg make of our output.

namespace Vyr::Test {

/// Writes Ethernet frames as a pcap file. Without times (in microseconds) they lie one millisecond apart.
void WritePcap(std::string const& path, std::vector<Bytes> const& frames, std::vector<uint64_t> const& times = {});

/// An Ethernet frame with the payload in a UDP datagram from 10.0.0.1 to 239.0.0.1.
Bytes UdpFrame(ByteView payload, uint16_t port);

/// One row for each packet and one column for each field; a field that occurs several times is joined by commas.
using FieldRows = std::vector<std::vector<std::string>>;

/// Dissects a pcap or transport-stream file, with section CRCs and IP and UDP checksums verified.
///
///     TsharkFields(path, {"rtp.seq", "rtp.marker"}, "rtp", "-d udp.port==5000,rtp")
FieldRows TsharkFields(std::string const& path, std::vector<std::string> const& fields, std::string const& filter = "",
                       std::string const& options = "");
FieldRows TsharkFieldsOfFrames(std::vector<Bytes> const& frames, std::vector<std::string> const& fields,
                               std::string const& filter = "", std::string const& options = "");
/// One row for each 188-byte packet that passes the filter, however short the stream is.
FieldRows TsharkFieldsOfTs(ByteView stream, std::vector<std::string> const& fields, std::string const& filter = "",
                           std::string const& options = "");

/// One record for each stream, packet or frame, from name to value.
///
///     Ffprobe(path, "packet=pts,size", "-select_streams v")[0].at("size")
std::vector<std::map<std::string, std::string>> Ffprobe(std::string const& path, std::string const& entries,
                                                        std::string const& options = "");
/// One numeric entry, such as "packet=size", of every record; -1 where it is not known.
std::vector<int64_t> FfprobeNumbers(std::string const& path, std::string const& entry, std::string const& options = "");

/// A digest of each frame that ffmpeg decodes from the stream that `map` selects. Throws when ffmpeg complains.
std::vector<std::string> DecodedFrames(std::string const& path, std::string const& map = "0:v",
                                       std::string const& inputOptions = "");

} // namespace Vyr::Test
