// ATSC 3.0 datagrams through the receiver: link layer, service list, ROUTE and MMTP, down to samples and captions.

#include "fuzz/common/Harness.h"
#include "support/Atsc3Sender.h"
#include "support/Slices.h"

#include <vyr/atsc3/link/Atsc3Lmt.h>
#include <vyr/atsc3/receiver/Atsc3Container.h>
#include <vyr/foundation/bits/FieldReader.h>

#include <zlib.h>

namespace Vyr::Fuzz {
namespace {

using namespace Test::Atsc3;

// What one record of the input does. Put handles PUT_MMTP in its default branch, so a new action
// without a case there would be sent as MMTP.
enum Action {
    PUT_LINK_PACKET,
    PUT_LLS,          ///< The payload of a datagram, as are PUT_ROUTE and PUT_MMTP.
    PUT_SERVICE_LIST, ///< Its text, which is compressed here.
    PUT_ROUTE,
    PUT_ROUTE_OBJECT, ///< A byte for the TSI, and what is to be cut into its packets.
    PUT_MMTP,
    ACTION_COUNT,
};

// These numbers go into the service list and into DestinationOf alike, which ties a payload's
// destination to the service announced for it.
constexpr unsigned ROUTE_SERVICE = 1;
constexpr unsigned MMTP_SERVICE = 2;
// Leaves room for the headers added here: the total length of an IPv4 datagram and the length of a
// stored block are 16-bit fields, which end at 65,535.
constexpr size_t MAX_PAYLOAD_SIZE = 60'000;

/// A gzip file of one stored block (RFC 1952, RFC 1951).
Bytes Stored(ByteView text)
{
    auto const littleEndian = [](int width, uint64_t value) {
        Bytes bytes = Be(width, {value});
        std::ranges::reverse(bytes);
        return bytes;
    };
    // The length is followed by its complement, low byte first: 5 bytes of text give 05 00 fa ff.
    // As the checksum is computed here, text that the fuzzer has changed still unpacks.
    return Join({FromHex("1f8b 08 00 00000000 00 03 01"), littleEndian(2, text.size()), littleEndian(2, ~text.size()),
                 ToBytes(text), littleEndian(4, crc32(0, text.data(), text.size())), littleEndian(4, text.size())});
}

// Adds the outer layers that an action leaves out and hands the result to the receiver, so that
// changed inner data is not already refused for a broken wrapping.
void Put(Atsc3Processor& processor, Action action, ByteSlice const& data)
{
    auto const send = [&](Destination to, ByteView payload) {
        processor.HandleIpPacket(IpPacket(ToSlice(Ip(to, payload))));
    };
    switch (action) {
    case PUT_LINK_PACKET: {
        Atsc3Packet const packet(data);
        // The mapping table is also parsed directly, with its result ignored, so this parser runs
        // whatever the processor does with the packet.
        if (packet.LmtExists())
            Atsc3Lmt(packet.GetPayload()).GetPlpInfo();
        return processor.HandleAtsc3Packet(packet);
    }
    case PUT_LLS: return send(Lls, data);
    // The four bytes are the header of a low-level signaling table, whose id 1 stands for a
    // service list.
    case PUT_SERVICE_LIST: return send(Lls, Join({{1, 0, 0, 0}, Stored(data)}));
    case PUT_ROUTE: return send(DestinationOf(ROUTE_SERVICE), data);
    case PUT_ROUTE_OBJECT:
        // Data of 01 aa bb sends the object aa bb under TSI 1.
        for (Bytes const& packet : LctPackets(FieldReader(data).U8(), Cut(data, 1)))
            send(DestinationOf(ROUTE_SERVICE), packet);
        return;
    default: return send(DestinationOf(MMTP_SERVICE), data);
    }
}

// A seed's first record, announcing a single service. The text is stored as plain XML, which the
// fuzzer can change piece by piece; Put wraps it.
Bytes ServiceList(unsigned service, std::string const& attributes = "")
{
    Bytes seed;
    AddRecord(seed, PUT_SERVICE_LIST,
              FromText("<SLT bsid=\"50\">" +
                       ServiceElement(service, service == ROUTE_SERVICE ? Route : Mmtp,
                                      "serviceCategory=\"1\" " + attributes) +
                       "</SLT>"));
    return seed;
}

// Builds a ROUTE session in the order a receiver needs: the service list, then the service's
// signaling, then the initialization segment ahead of the media. The `tsi` must be one that `sls`
// describes for the media to be matched to it.
Bytes RouteSeed(uint8_t tsi, std::string const& sls, Bytes const& init, Bytes const& media,
                std::string const& attributes = "")
{
    Bytes seed = ServiceList(ROUTE_SERVICE, attributes);
    // ROUTE reserves TSI 0 for the service's signaling.
    for (int i = 0; i < 2; ++i)
        AddRecord(seed, PUT_ROUTE_OBJECT, Join({{0}, FromText(sls)}));
    // The second round brings objects that the receiver has already had.
    for (Bytes const& object : {init, media, init, media})
        AddRecord(seed, PUT_ROUTE_OBJECT, Join({{tsi}, object}));
    return seed;
}

Bytes MmtpSeed(Segment const& segment, bool isOutOfOrder)
{
    Bytes seed = ServiceList(MMTP_SERVICE);
    // The table goes first because it maps packet ids to assets. It lists 35 and 36, but media
    // follows for 35 alone. The time is in 64-bit NTP form, with the seconds in the upper half.
    AddRecord(seed, PUT_MMTP,
              MptPacket(0, MpTable({MpAsset("hev1", 35, uint64_t{0xE8000000} << 32), MpAsset("ac-4", 36)})));
    for (Bytes const& packet : MmtpPackets(35, {segment, segment}, isOutOfOrder))
        AddRecord(seed, PUT_MMTP, packet);
    return seed;
}

// Builds just enough of an initialization segment for a track: the time scale of 90,000 in `mdhd`,
// the handler type and the boxes given by the caller.
Bytes InitSegment(std::string_view handler, Bytes const& boxes)
{
    return Join({Box("ftyp", {FromText("isom"), Bytes(4), FromText("dash")}),
                 Box("moov", {Box("mdhd", {Be(4, {0, 0, 0, 90'000, 0, 0})}), Box("hdlr", {Bytes(8), FromText(handler)}),
                              boxes})});
}

// Builds a session with encrypted audio whose parts refer to each other: one key id stands in both
// `tenc` and `sgpd`, and one system id in both `pssh` and the manifest's protection element.
Bytes ProtectedSeed()
{
    Bytes const keyId = RandomBytes(16);
    Bytes const pssh = Box("pssh", {Bytes(4), FromHex("edef8ba979d64acea3c827dcd51d21ed 00000002 0102")});
    Bytes const tenc = Box("tenc", {FromHex("00000000 0000 01 08"), keyId});
    Bytes const entry = Box("enca", {Bytes(16), Be(2, {2, 16, 0, 0, 48000, 0}),
                                     Box("sinf", {Box("frma", {FromText("ac-4")}), Box("schi", {tenc})})});
    // The sizes agree across boxes. The one sample has 8 bytes in `trun` and `mdat`, which `senc`
    // splits into 2 clear and 6 encrypted. Its entry there takes 8 bytes for the vector, 2 for the
    // count and 6 for the subsample, the hexadecimal 10 in `saiz`.
    Bytes const traf = Box("traf", {Box("tfhd", {Be(4, {0x020008, 1, 3000})}), Box("trun", {Be(4, {0x200, 1, 8})}),
                                    Box("sgpd", {FromHex("01000000"), FromText("seig"), Be(4, {20, 1, 0x108}), keyId}),
                                    Box("saiz", {FromHex("00000000 00 00000001 10")}),
                                    Box("senc", {Be(4, {2, 1}), Bytes(8), FromHex("0001 0002 00000006")})});
    std::string const protection =
        R"(<ContentProtection schemeIdUri="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed">)"
        "<cenc:pssh>AAEC</cenc:pssh>"
        R"(<dashif:Laurl licenseType="license-1.0">http://x</dashif:Laurl></ContentProtection>)";
    return RouteSeed(1, Sls(1, protection), InitSegment("soun", Join({entry, pssh})),
                     Join({Box("moof", {traf, pssh}), Box("mdat", {Bytes(8)})}), "protected=\"true\"");
}

Bytes LinkSeed()
{
    Bytes seed;
    Bytes const slt = Stored(FromText("<SLT bsid=\"1\">" + ServiceElement(ROUTE_SERVICE, Route) + "</SLT>"));
    // PUT_LLS adds no table header, unlike PUT_SERVICE_LIST, so this record brings its own, with
    // the size of the compressed list written before it.
    AddRecord(seed, PUT_LLS, Join({FromHex("fe 00 00 00 01 01 00"), Be(2, {slt.size()}), slt, FromHex("0001 00")}));
    AddRecord(seed, PUT_LINK_PACKET, Alp(Ip(DestinationOf(ROUTE_SERVICE), LctPackets(0, FromText(Sls(1)))[0])));
    AddRecord(seed, PUT_LINK_PACKET, FromHex("8010 01 ffff 00 0f 03 03 01 0a000001 efff0001 1388 1388 3f"));
    return seed;
}

} // namespace

void Run(ByteView input, FakeClock&)
{
    // A new processor for each input, so that a finding depends on that input and not on earlier
    // ones.
    auto const processor = std::make_shared<Atsc3Processor>(nullptr, true);
    processor->SubscribeAccessUnit([](unsigned, unsigned, AccessUnit const& unit) { Touch(unit.GetData()); });
    processor->SubscribeCc([](unsigned, CcPacket_t const&) {});
    // Turning the map into text walks through what was parsed; the string itself is not used.
    processor->SubscribeProgramMap([](ProgramMap const& programs) { GetProgramMapString(programs); });
    processor->Start();
    // The records run in their order in the input, since later ones build on the state left by
    // earlier ones. Longer data is cut, not skipped.
    for (Record const& record : SplitRecords(input))
        Put(*processor, ActionOf<Action>(record), record.data.Sub(0, MAX_PAYLOAD_SIZE));
    processor->Stop(); // returns when all is parsed
}

Seeds MakeSeeds()
{
    // A four-byte length precedes each NAL unit: the second sample holds one of 3 bytes and one of
    // 4.
    Segment const video = MakeSegment(GeneratedSegments()[0].init,
                                      {FromHex("00000004 2601af01"), FromHex("00000003 460110 00000004 2601af01"),
                                       FromHex("00000003 4e0101 00000004 0201d001")},
                                      0);
    // The sample entry has the same 28 bytes for any type, so the box name alone tells the formats
    // apart.
    auto const audio = [](std::string_view type) {
        return MakeSegment(InitSegment("soun", Box(type, {Bytes(16), Be(2, {2, 16, 0, 0, 48000, 0})})),
                           {Bytes(9), Bytes(7)}, 0);
    };
    Segment const text = MakeSegment(InitSegment("subt", Box("stpp", {Bytes(11)})),
                                     {FromText(R"(<?xml?><tt><body><p begin="1s" end="2s">Text</p></body></tt>)")}, 0);
    // The video goes in twice, with its packets in order and out of order, to reach both ways of
    // reassembly.
    Seeds seeds{LinkSeed(), ProtectedSeed(), MmtpSeed(video, false), MmtpSeed(video, true),
                MmtpSeed(audio("ac-4"), false)};
    for (Segment const& segment : {video, audio("ac-4"), audio("mp4a"), text})
        seeds.push_back(RouteSeed(1, Sls(1), segment.init, segment.Media()));

    // The captures are optional: if the signaling text comes back empty, the generated seeds stand
    // alone.
    if (std::string const sls = ToText(ReadCapture("atsc3-route/sls.txt")); !sls.empty()) {
        // Cut to 2000 bytes, which keeps the seed small and may end the segment inside a box.
        seeds.push_back(RouteSeed(201, sls, ReadCapture("atsc3-route/a1-a13_3-init.mp4"),
                                  ToBytes(Cut(ReadCapture("atsc3-route/a1-a13_3-796069160.m4s"), 0, 2000))));
        // This capture goes with the generated signaling, not with the captured text.
        seeds.push_back(RouteSeed(1, Sls(1), ReadCapture("atsc3-route/d4_4-init.mp4"),
                                  ReadCapture("atsc3-route/d4_4-796069160.m4s")));
    }
    return seeds;
}

} // namespace Vyr::Fuzz
