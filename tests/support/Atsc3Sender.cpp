/*
 * Builds the bytes of a broadcast from the inside out: boxes and segments, then ROUTE or MMTP
 * packets, then UDP, IP and ALP around them. Be and Join do nearly all the layout, so a header is
 * a list of big-endian fields, and each length field is computed from the bytes it precedes. A
 * Segment keeps init, fragment and samples apart because MMTP sends them separately, while ROUTE
 * sends Media as one object. RoutePackets and MmtpPackets return payloads only; Broadcast puts the
 * service list in front and addresses both. No state is kept between calls.
 */
#include "support/Atsc3Sender.h"

#include "support/Files.h"
#include "support/Generate.h"
#include "support/Process.h"
#include "support/Witness.h"

namespace Vyr::Test::Atsc3 {
namespace {

constexpr size_t MAX_PIECE = 1400;

// Clamps at the end of the bytes, so the last piece may be short. The offset must not lie beyond
// the end, or the subtraction wraps.
Bytes Piece(ByteView bytes, size_t offset, size_t size)
{
    auto const piece = bytes.subspan(offset, std::min(size, bytes.size() - offset));
    return {piece.begin(), piece.end()};
}

// Reads a 32-bit size from the first four bytes, which must exist. The first byte is widened so
// that its shift cannot reach the sign bit of an int.
size_t BoxSize(ByteView box)
{
    return size_t{box[0]} << 24 | box[1] << 16 | box[2] << 8 | box[3];
}

/// Version 1, with a packet counter.
Bytes MmtpPacket(unsigned type, unsigned packetId, Bytes const& payload)
{
    return Join({Be(1, {0x60, type}), Be(2, {packetId}), Bytes(14), payload});
}

Bytes MpuPacket(unsigned packetId, unsigned fragmentType, uint32_t sequenceNumber, Bytes const& data)
{
    // The length counts what follows it: two bytes of type and flags, four of sequence number,
    // then the data. Fragment type 2 gives the byte 0x28.
    return MmtpPacket(
        0, packetId,
        Join({Be(2, {6 + data.size()}), Be(1, {fragmentType << 4 | 8u, 0}), Be(4, {sequenceNumber}), data}));
}

// Cuts 3000 bytes into pieces of 1400, 1400 and 200. Nothing in a piece tells its offset, so the
// packets have to stay in this order. Empty boxes give no packets.
Packets MetadataPackets(unsigned packetId, unsigned fragmentType, uint32_t sequenceNumber, ByteView boxes)
{
    Packets packets;
    for (size_t offset = 0; offset < boxes.size(); offset += MAX_PIECE)
        packets.push_back(MpuPacket(packetId, fragmentType, sequenceNumber, Piece(boxes, offset, MAX_PIECE)));
    return packets;
}

} // namespace

// Keeps the low `width` bytes of each value and drops the rest silently: 0x12345 in two bytes
// becomes 23 45. Callers must keep lengths within their field.
Bytes Be(int width, std::initializer_list<uint64_t> values)
{
    Bytes bytes;
    for (auto const value : values)
        for (int i = width - 1; i >= 0; --i)
            bytes.push_back(value >> 8 * i);
    return bytes;
}

void Extend(Packets& to, Packets const& more)
{
    // The two must be different objects, since a vector cannot insert a range of itself.
    to.insert(to.end(), more.begin(), more.end());
}

Bytes Box(std::string_view type, std::vector<Bytes> const& contents)
{
    Bytes const body = Join(contents);
    // The size includes the 8 bytes of size and type, so a box with 3 bytes of content says 11.
    // The type has to be four characters.
    return Join({Be(4, {8 + body.size()}), FromText(type), body});
}

std::vector<Bytes> SplitBoxes(ByteView file)
{
    std::vector<Bytes> boxes;
    // Each box's size leads to the next, so every size must be the real, nonzero length of its
    // box.
    for (; !file.empty(); file = file.subspan(BoxSize(file)))
        boxes.push_back(Piece(file, 0, BoxSize(file)));
    return boxes;
}

Bytes Segment::Media() const
{
    // The fragment ends with the header of mdat, so the samples must follow it directly to
    // complete that box.
    return Join({fragment, Join(samples)});
}

std::string GeneratedClip()
{
    // A closed group of exactly 25 pictures, with a fragment begun at each key frame, makes two
    // equal fragments of the 50 pictures. GeneratedSegments relies on this.
    return Ffmpeg("-f lavfi -i testsrc2=s=320x180:r=25:d=2 -c:v libx265 -preset ultrafast "
                  "-x265-params keyint=25:min-keyint=25:open-gop=0:log-level=error "
                  "-movflags +empty_moov+frag_keyframe+default_base_moof",
                  "mp4");
}

std::vector<Bytes> ReadSamples(std::string const& path)
{
    Bytes const file = ReadFile(path);
    std::vector<Bytes> samples;
    for (auto const& packet : Ffprobe(path, "packet=pos,size"))
        samples.push_back(Piece(file, std::stoul(packet.at("pos")), std::stoul(packet.at("size"))));
    return samples;
}

std::vector<Segment> GeneratedSegments()
{
    auto const boxes = SplitBoxes(ReadFile(GeneratedClip())); // ftyp, moov, moof, mdat, moof, mdat, mfra
    auto const samples = ReadSamples(GeneratedClip());
    std::vector<Segment> segments;
    // Fragment 0 takes boxes 2 and 3 with samples 0 to 24, fragment 1 boxes 4 and 5 with samples
    // 25 to 49. Only the 8 header bytes of each mdat are kept, as its content comes from the
    // samples. The box indices are checked by at(), the sample ranges are not.
    for (size_t i = 0; i < 2; ++i)
        segments.push_back({Join({boxes.at(0), boxes.at(1)}),
                            Join({boxes.at(2 + 2 * i), Piece(boxes.at(3 + 2 * i), 0, 8)}),
                            {samples.begin() + 25 * i, samples.begin() + 25 * (i + 1)}});
    return segments;
}

Segment MakeSegment(Bytes init, std::vector<Bytes> samples, uint64_t decodeTime, int32_t compositionOffset)
{
    // Version 1 with flags 0x200 and 0x800: each sample has a size and a signed composition
    // offset. An offset of -3000 is therefore written as 0xFFFFF448.
    Bytes run = Be(4, {0x01000A00, samples.size()});
    for (auto const& sample : samples)
        Append(run, Be(4, {sample.size(), static_cast<uint32_t>(compositionOffset)}));
    // The tfhd flag 0x08 announces the default duration of 3000, and version 1 of tfdt calls for
    // the 8-byte time.
    Bytes const traf = Box("traf", {Box("tfhd", {Be(4, {0x020008, 1, 3000})}),
                                    Box("tfdt", {Be(4, {1 << 24}), Be(8, {decodeTime})}), Box("trun", {run})});
    return {std::move(init), Join({Box("moof", {traf}), Be(4, {8 + Join(samples).size()}), FromText("mdat")}), samples};
}

std::string Destination::AddressText() const
{
    std::string text;
    // Each octet is added behind a dot, 0xEF as ".239", and the leading dot is cut off at the end.
    for (unsigned char const octet : Be(4, {address}))
        text += '.' + std::to_string(octet);
    return text.substr(1);
}

Destination DestinationOf(unsigned serviceId)
{
    // Service 5 gets port 40005. Ids above 25535 would wrap around in the 16-bit port.
    return {0xEFFF0000 + serviceId, static_cast<uint16_t>(40000 + serviceId)};
}

std::string ServiceElement(unsigned serviceId, int protocol, std::string const& attributes)
{
    auto const id = std::to_string(serviceId);
    // Broadcast sends to this same destination, so the service list and the packets agree.
    Destination const to = DestinationOf(serviceId);
    return "<Service serviceId=\"" + id + "\" shortServiceName=\"Service " + id + "\" " + attributes +
           "><BroadcastSvcSignaling slsProtocol=\"" + std::to_string(protocol) + "\" slsDestinationIpAddress=\"" +
           to.AddressText() + "\" slsDestinationUdpPort=\"" + std::to_string(to.port) + "\"/></Service>";
}

Bytes Gzip(std::string_view text)
{
    // The folder stays in scope until the command has read its file. With -n, gzip stores no name
    // or time, so the bytes don't depend on when this runs.
    TempDir const folder;
    return FromText(CommandOutput("gzip -n < " + Quote(folder.Write("text", FromText(text)))));
}

Bytes Slt(std::string const& serviceElements)
{
    return Gzip("<SLT bsid=\"50\">" + serviceElements + "</SLT>");
}

Bytes LlsPayload(std::string const& serviceElements, uint8_t version, uint8_t group)
{
    return Join({{1, group, 0, version}, Slt(serviceElements)});
}

std::string Sls(unsigned tsi, std::string const& contentProtection)
{
    // The repId in the S-TSID and the Representation id in the MPD must both be "v", as that links
    // the LCT session to its codec. The content protection is inserted as raw XML.
    return R"(<S-TSID><RS dIpAddr="239.255.0.1" dPort="1"><LS tsi=")" + std::to_string(tsi) +
           R"("><SrcFlow><MediaInfo contentType="video" repId="v"/></SrcFlow></LS></RS></S-TSID>)"
           R"(<MPD type="dynamic"><Period><AdaptationSet mimeType="video/mp4">)" +
           contentProtection + R"(<Representation codecs="hev1.1.6.L60" id="v"/></AdaptationSet></Period></MPD>)";
}

// An empty object gives no packets, and the piece size must not be 0.
Packets LctPackets(unsigned tsi, ByteView object, size_t pieceSize, uint32_t toi, ObjectLength_e length)
{
    uint64_t const size = object.size();
    Bytes extension;
    switch (length) {
    case ObjectLength_e::None: break;
    // Type 194 fills the top byte, so the size has to fit in 24 bits: 0x123456 gives C2 12 34 56.
    case ObjectLength_e::Tol24: extension = Be(4, {194u << 24 | size}); break;
    case ObjectLength_e::Tol48:
        extension = Join({Be(2, {67u << 8 | 2, size >> 32}), Be(4, {size & 0xFFFFFFFF})});
        break;
    case ObjectLength_e::Fti:
        extension = Join(
            {Be(2, {64u << 8 | 4, size >> 32}), Be(4, {size & 0xFFFFFFFF}), Be(2, {0, pieceSize}), Be(4, {pieceSize})});
        break;
    }
    // The header length is in 32-bit words: 4 without an extension, 5 with Tol24, 6 with Tol48 and
    // 8 with Fti. The start offset comes after the header and isn't counted.
    uint64_t const headerWords = 4 + extension.size() / 4;
    Packets packets;
    for (size_t offset = 0; offset < object.size(); offset += pieceSize)
        packets.push_back(Join({Be(4, {0x12A00008 | headerWords << 8, 0, tsi, toi}), extension, Be(4, {offset}),
                                Piece(object, offset, pieceSize)}));
    return packets;
}

Packets RoutePackets(unsigned tsi, std::vector<Segment> const& segments, std::string const& sls)
{
    Packets packets = LctPackets(0, FromText(sls.empty() ? Sls(tsi) : sls));
    // The copy is needed because Extend cannot append a vector to itself.
    Extend(packets, Packets(packets));
    // Signalling also uses TOI 1, but on TSI 0. On `tsi`, the first segment takes 1 for init and 2
    // for media, the next 3 and 4.
    uint32_t toi = 1;
    for (auto const& segment : segments) {
        Extend(packets, LctPackets(tsi, segment.init, MAX_PIECE, toi++));
        Extend(packets, LctPackets(tsi, segment.Media(), MAX_PIECE, toi++));
    }
    return packets;
}

Bytes MpAsset(std::string_view type, unsigned packetId, uint64_t ntpTime)
{
    // The type of the empty vector is spelled out to select the other overload, since a bare {}
    // could also stand for an `ntpTime` of 0.
    return ntpTime != 0 ? MpAsset(type, packetId, {{1, ntpTime}})
                        : MpAsset(type, packetId, std::vector<std::pair<uint32_t, uint64_t>>());
}

Bytes MpAsset(std::string_view type, unsigned packetId, std::vector<std::pair<uint32_t, uint64_t>> const& mpuTimes)
{
    Bytes descriptor;
    if (!mpuTimes.empty()) {
        descriptor = Be(2, {0x0001});
        // Each entry takes 4 + 8 bytes, and the length is a single byte, so at most 21 MPUs fit
        // (252).
        Append(descriptor, Be(1, {12 * mpuTimes.size()}));
        for (auto const& [sequenceNumber, ntpTime] : mpuTimes)
            Append(descriptor, Join({Be(4, {sequenceNumber}), Be(8, {ntpTime})}));
    }
    return Join({FromHex("00 00000000 00000002 abcd"), FromText(type), FromHex("fd 00 ff 00015f90 01 00"),
                 Be(2, {packetId, descriptor.size()}), descriptor});
}

Bytes MpTable(std::vector<Bytes> const& assets)
{
    Bytes const body = Join({FromHex("fc 01 41 0000"), Be(1, {assets.size()}), Join(assets)});
    return Join({FromHex("20 00"), Be(2, {body.size()}), body});
}

Bytes MptPacket(unsigned packetId, ByteView table)
{
    return MmtpPacket(2, packetId,
                      Join({FromHex("0000 0020 00"), Be(2, {table.size()}), {table.begin(), table.end()}}));
}

Packets MpuPackets(unsigned packetId, Segment const& segment, bool isOutOfOrder, uint32_t sequenceNumber)
{
    Packets samples;
    // Sample numbers start at 1. Each unit has 34 bytes in front of the sample, 23 zeros and an
    // 11-byte box, and offsets count them too: a sample of 2000 bytes goes out as 1400 bytes at
    // offset 0 and 634 at 1400.
    for (size_t number = 1; number <= segment.samples.size(); ++number) {
        // behind its hint sample
        Bytes const unit = Join({Bytes(23), Box("muli", {Bytes(3)}), segment.samples[number - 1]});
        for (size_t offset = 0; offset < unit.size(); offset += MAX_PIECE)
            samples.push_back(MpuPacket(packetId, 2, sequenceNumber,
                                        Join({Be(4, {1, number, offset}), Bytes(2), Piece(unit, offset, MAX_PIECE)})));
    }
    Packets const fragment = MetadataPackets(packetId, 1, sequenceNumber, segment.fragment);

    Packets packets = MetadataPackets(packetId, 0, sequenceNumber, segment.init);
    // Only the movie fragment and the samples trade places; the init metadata leads in both
    // orders.
    Extend(packets, isOutOfOrder ? samples : fragment);
    Extend(packets, isOutOfOrder ? fragment : samples);
    return packets;
}

/// Where the payload of the first box of this type begins, in boxes that are searched as bytes.
size_t FindBoxPayload(ByteView bytes, std::string_view type)
{
    // Matches the first occurrence of the four characters, even inside other data. The result
    // points behind the type, at the version byte of a full box; 0 means not found, as a real
    // payload cannot begin before 4.
    auto const found = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    return found == bytes.end() ? 0 : static_cast<size_t>(found - bytes.begin()) + 4;
}

uint64_t ReadBe(ByteView bytes, size_t position, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value = value << 8 | bytes[position + i];
    return value;
}

Packets MmtpPackets(unsigned packetId, std::vector<Segment> const& segments, bool isOutOfOrder, uint32_t firstNumber)
{
    // As broadcasters send it: an MPU's movie fragment begins at 0, and the MP table on its packet id gives the time at
    // which its first sample in presentation order presents.
    constexpr uint64_t FIRST_SECOND = 3'976'000'000; // NTP, in 2026
    Packets packets = {MptPacket(0, MpTable({MpAsset("hev1", packetId)}))};
    uint32_t sequenceNumber = firstNumber;
    // Taken by value, because the decode time is overwritten below.
    for (Segment segment : segments) {
        size_t const mdhd = FindBoxPayload(segment.init, "mdhd");
        // Version 1 of mdhd has two 8-byte times before the timescale (4 + 16 = 20), version 0 two
        // 4-byte ones (4 + 8 = 12).
        uint64_t const timescale = ReadBe(segment.init, mdhd + (segment.init[mdhd] == 1 ? 20 : 12), 4);
        size_t const tfdt = FindBoxPayload(segment.fragment, "tfdt");
        size_t const width = segment.fragment[tfdt] == 1 ? 8 : 4;
        uint64_t const decodeTime = ReadBe(segment.fragment, tfdt + 4, width);
        // Must come after the decode time has been read, which from here on survives only in the
        // NTP time.
        std::fill_n(segment.fragment.begin() + static_cast<ptrdiff_t>(tfdt + 4), width, 0);

        // the composition offset of the run's sample that presents first (ISO/IEC 14496-12, 8.8.8)
        size_t const tfhd = FindBoxPayload(segment.fragment, "tfhd");
        uint32_t const tfhdFlags = ReadBe(segment.fragment, tfhd, 4) & 0xFFFFFF;
        // The default duration sits behind flags and track id (8 bytes), then the optional base
        // data offset (8) and sample description index (4).
        uint64_t const defaultDuration =
            tfhdFlags & 0x08 ? ReadBe(segment.fragment, tfhd + 8 + (tfhdFlags & 1 ? 8 : 0) + (tfhdFlags & 2 ? 4 : 0), 4)
                             : 0;
        size_t const trun = FindBoxPayload(segment.fragment, "trun");
        uint32_t const trunFlags = ReadBe(segment.fragment, trun, 4) & 0xFFFFFF;
        bool const isSigned = segment.fragment[trun] == 1;
        // Skips flags and sample count, then the optional data offset and first sample flags, to
        // reach the first sample's entry.
        size_t position = trun + 8 + (trunFlags & 1 ? 4 : 0) + (trunFlags & 4 ? 4 : 0);
        int64_t first = INT64_MAX;
        int64_t sampleTime = 0;
        for (uint64_t count = ReadBe(segment.fragment, trun + 4, 4); count > 0; --count) {
            uint64_t duration = defaultDuration;
            if (trunFlags & 0x100)
                duration = ReadBe(segment.fragment, std::exchange(position, position + 4), 4);
            // Size and sample flags aren't needed, but must be stepped over to reach the
            // composition offset.
            position += (trunFlags & 0x200 ? 4 : 0) + (trunFlags & 0x400 ? 4 : 0);
            int64_t offset = 0;
            if (trunFlags & 0x800) {
                auto const value =
                    static_cast<uint32_t>(ReadBe(segment.fragment, std::exchange(position, position + 4), 4));
                offset = isSigned ? int64_t{static_cast<int32_t>(value)} : int64_t{value};
            }
            // The first sample decoded need not present first: with durations of 3600 and offsets
            // 3600, 7200 and 0, the samples present at 3600, 10800 and 7200, so the result is
            // 3600.
            first = std::min(first, sampleTime + offset);
            sampleTime += static_cast<int64_t>(duration);
        }
        // A negative `first` still subtracts correctly through unsigned wraparound, provided the
        // sum isn't below 0. The run needs at least one sample.
        uint64_t const presentation = decodeTime + static_cast<uint64_t>(first);
        // Seconds go in the upper 32 bits, the fraction in the lower. At a timescale of 90000,
        // 135000 adds one second and leaves 45000, which gives the fraction 0x80000000.
        uint64_t const ntpTime =
            (FIRST_SECOND + presentation / timescale) << 32 | ((presentation % timescale) << 32) / timescale;
        packets.push_back(MptPacket(packetId, MpTable({MpAsset("hev1", packetId, {{sequenceNumber, ntpTime}})})));
        // The number may advance only here, after the table has used it, so that table and MPU
        // match.
        Extend(packets, MpuPackets(packetId, segment, isOutOfOrder, sequenceNumber++));
    }
    if (!segments.empty())
        Extend(packets, MetadataPackets(packetId, 0, sequenceNumber, segments.back().init));
    return packets;
}

Bytes Udp(ByteView payload, uint16_t port)
{
    // The length includes the 8 header bytes. A checksum of 0 means none in UDP over IPv4.
    Bytes datagram = Be(2, {port, port, 8 + payload.size(), 0});
    Append(datagram, payload);
    return datagram;
}

Bytes Ip(Destination to, ByteView payload)
{
    // 28 is 20 bytes of IP header and 8 of UDP, so a payload of 1400 gives 1428. 0x0111 is a time
    // to live of 1 and protocol 17, UDP.
    return Join({Be(2, {0x4500, 28 + payload.size(), 0, 0, 0x0111, 0}), Be(4, {0x0A000001, to.address}),
                 Udp(payload, to.port)});
}

Packets IpPackets(Destination to, Packets const& payloads)
{
    Packets packets;
    for (auto const& payload : payloads)
        packets.push_back(Ip(to, payload));
    return packets;
}

Packets Broadcast(unsigned serviceId, int protocol, Packets const& payloads)
{
    Packets packets = {Ip(Lls, LlsPayload(ServiceElement(serviceId, protocol)))};
    Extend(packets, IpPackets(DestinationOf(serviceId), payloads));
    return packets;
}

Bytes Alp(ByteView ipPacket)
{
    // The length has only the low 11 bits of these two bytes. Up to 2047 the upper five stay 0,
    // which marks an IPv4 packet; a larger size would change the type and flags.
    Bytes packet = Be(2, {ipPacket.size()});
    Append(packet, ipPacket);
    return packet;
}

} // namespace Vyr::Test::Atsc3
