/*
 * Has tshark, ffprobe and ffmpeg read what the tests produce, as a second opinion on it. Frames
 * and transport packets are first wrapped in a pcap file built in memory, then a command is run
 * and its text output is split into rows, records, numbers or digests. Field names and extra
 * options go into the command line unquoted, so an option string can hold several arguments, while
 * paths and filters are quoted.
 */
#include "support/Witness.h"

#include "support/Files.h"
#include "support/Process.h"

#include <algorithm>
#include <cctype>

namespace Vyr::Test {
namespace {

constexpr uint32_t LINK_TYPE_ETHERNET = 1;
constexpr uint32_t LINK_TYPE_MPEG2_TS = 243;
constexpr size_t TS_PACKET_SIZE = 188;

// Higher bytes that do not fit the width are dropped: with width 2, 0x12345 becomes 23 45.
void AppendBigEndian(Bytes& bytes, int width, std::initializer_list<uint64_t> values)
{
    for (auto const value : values)
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
            bytes.push_back(value >> shift);
}

Bytes Pcap(uint32_t linkType, std::vector<Bytes> const& frames, std::vector<uint64_t> const& times = {})
{
    Bytes file;
    // Magic number, version 2.4 as two 16-bit halves, two unused fields, the largest frame length
    // and the link type. Readers tell the byte order from the magic number.
    AppendBigEndian(file, 4, {0xA1B2C3D4, 0x00020004, 0, 0, 0x40000, linkType});
    for (size_t i = 0; i < frames.size(); ++i) {
        // In microseconds: 1500000 is written as 1 s and 500000. Without times the frames are 1 ms
        // apart; a list shorter than the frames throws.
        auto const time = times.empty() ? 1000 * i : times.at(i);
        AppendBigEndian(file, 4, {time / 1000000, time % 1000000, frames[i].size(), frames[i].size()});
        Append(file, frames[i]);
    }
    return file;
}

} // namespace

void WritePcap(std::string const& path, std::vector<Bytes> const& frames, std::vector<uint64_t> const& times)
{
    WriteFile(path, Pcap(LINK_TYPE_ETHERNET, frames, times));
}

Bytes UdpFrame(ByteView payload, uint16_t port)
{
    uint64_t const udpLength = 8 + payload.size();
    uint64_t const ipLength = 20 + udpLength;
    // The complement of the header's one's complement sum. Taking 1 off before the modulo and
    // again after it folds the carries into 1 to 0xFFFF, never 0. For 100 bytes of payload the
    // words add up to 0x17E93, which folds to 0x7E94 and gives 0x816B.
    uint64_t const ipChecksum = 0xFFFF - (0x4500 + ipLength + 0x4011 + 0x0A00 + 1 + 0xEF00 + 1 - 1) % 0xFFFF - 1;
    auto frame = FromHex("01005e000001 020000000001 0800");
    AppendBigEndian(frame, 2, {0x4500, ipLength, 0, 0, 0x4011, ipChecksum, 0x0A00, 1, 0xEF00, 1});
    // A UDP checksum of 0 means that there is none, which IPv4 allows.
    AppendBigEndian(frame, 2, {port, port, udpLength, 0});
    Append(frame, payload);
    return frame;
}

FieldRows TsharkFields(std::string const& path, std::vector<std::string> const& fields, std::string const& filter,
                       std::string const& options)
{
    auto command = "tshark -n -o mpeg_sect.verify_crc:TRUE -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE " +
                   options + " -r " + Quote(path) + " -Y " + Quote(filter) + " -T fields";
    for (auto const& field : fields)
        command += " -e " + field;

    FieldRows rows;
    // Brings each row to one column per field, so callers can index it even where the last values
    // are missing.
    for (auto const& line : Split(CommandOutput(command)))
        rows.emplace_back(Split(line, '\t')).resize(fields.size());
    return rows;
}

FieldRows TsharkFieldsOfFrames(std::vector<Bytes> const& frames, std::vector<std::string> const& fields,
                               std::string const& filter, std::string const& options)
{
    // The temporary directory object lives until the end of the full expression, and so until
    // tshark has finished.
    return TsharkFields(TempDir().Write("frames.pcap", Pcap(LINK_TYPE_ETHERNET, frames)), fields, filter, options);
}

FieldRows TsharkFieldsOfTs(ByteView stream, std::vector<std::string> const& fields, std::string const& filter,
                           std::string const& options)
{
    // Wrapped in a pcap file, because tshark takes a plain file for a transport stream only if it has two PCRs.
    std::vector<Bytes> packets;
    // A last piece shorter than a packet is kept as a short frame.
    for (size_t at = 0; at < stream.size(); at += TS_PACKET_SIZE)
        Append(packets.emplace_back(), stream.subspan(at, std::min(TS_PACKET_SIZE, stream.size() - at)));
    return TsharkFields(TempDir().Write("stream.pcap", Pcap(LINK_TYPE_MPEG2_TS, packets)), fields, filter, options);
}

std::vector<std::map<std::string, std::string>> Ffprobe(std::string const& path, std::string const& entries,
                                                        std::string const& options)
{
    // Only sections of the top level count: a stream is listed once more inside its program.
    std::string opening = "[";
    // "stream=index" gives "[STREAM]". The cast to unsigned char matters, as toupper is undefined
    // for negative values.
    for (unsigned char const character : entries.substr(0, entries.find('=')))
        opening += static_cast<char>(std::toupper(character));
    opening += ']';

    std::vector<std::map<std::string, std::string>> records;
    int depth = 0;
    bool isWanted = false;
    for (auto const& line :
         Split(CommandOutput("ffprobe -v error " + options + " -show_entries " + Quote(entries) + ' ' + Quote(path)))) {
        if (line.starts_with("[/")) {
            --depth;
        } else if (line.starts_with('[')) {
            // Wanted or not is decided at the top level and holds for whatever is nested inside.
            // Values of a nested section therefore join the record around it, where the first
            // value of a key wins.
            if (depth++ == 0)
                isWanted = line == opening;
            if (depth == 1 && isWanted)
                records.emplace_back();
        } else if (auto const equals = line.find('='); isWanted && equals != std::string::npos) {
            records.back().emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return records;
}

std::vector<int64_t> FfprobeNumbers(std::string const& path, std::string const& entry, std::string const& options)
{
    std::vector<int64_t> numbers;
    for (auto const& record : Ffprobe(path, entry, options)) {
        // The key is what follows the equals sign, so the entry must name a single one.
        auto const& value = record.at(entry.substr(entry.find('=') + 1));
        // Base 0 also takes hexadecimal such as 0x100. A missing value becomes -1 and looks the
        // same as a real -1.
        numbers.push_back(value == "N/A" ? -1 : std::stoll(value, nullptr, 0));
    }
    return numbers;
}

std::vector<std::string> DecodedFrames(std::string const& path, std::string const& map, std::string const& inputOptions)
{
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so there is
    // one digest for each decoded frame.
    auto const result = RunCommand("ffmpeg -v error -threads 2 " + inputOptions + " -i " + Quote(path) + " -map " +
                                   map + " -fps_mode passthrough -f framemd5 -");
    // ffmpeg may report damage, carry on and still exit with 0, so any message counts as a
    // failure.
    if (result.status != 0 || !result.err.empty())
        throw std::runtime_error("ffmpeg complains of " + path + ":\n" + result.err);
    std::vector<std::string> digests;
    for (auto const& line : Split(result.out))
        if (!line.starts_with('#'))
            digests.push_back(Split(line, ',').at(5));
    return digests;
}

} // namespace Vyr::Test
