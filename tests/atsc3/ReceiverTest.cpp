#include "Fixtures.h"
#include "support/Damage.h"
#include "support/FakeClock.h"
#include "support/Network.h"
#include "support/Paths.h"
#include "support/Udp.h"
#include "support/VirtualPlace.h"
#include "support/Witness.h"

#include <vyr/atsc3/receiver/Atsc3Container.h>
#include <vyr/atsc3/receiver/Atsc3RxIpPort.h>
#include <vyr/es/aac/AacFragment.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/net/frame/NetFile.h>

#include <cstring>
#include <future>
#include <numeric>
#include <thread>

namespace Vyr::Test::Atsc3 {
namespace {

/// Stands in for a tuner.
struct FakeRfPort final : Atsc3RxRfPort {
    void Start() override {}
    void Stop() override {}
    bool SubscribeAtsc3Packet(Atsc3PacketListener const& listener) override
    {
        listeners.Subscribe(listener);
        return true;
    }
    void UnsubscribeAtsc3Packet(Atsc3PacketListener const& listener) override { listeners.Unsubscribe(listener); }
    bool SubscribeIpPacket(IpPacketListener const&) override { return false; }
    bool UnsubscribeIpPacket(IpPacketListener const&) override { return false; }
    Atsc3RxStatistics_t GetStatistics() override { return statistics; }

    Qen::CDelegate<void(Atsc3Packet const&)> listeners;
    Atsc3RxStatistics_t statistics;
};

struct Receiver {
    explicit Receiver(std::shared_ptr<Atsc3RxPort> port = nullptr)
        : processor(std::make_shared<Atsc3Processor>(std::move(port), false)), container(processor, true)
    {
        container.SubscribeProgramMap(maps);
        maps.Take();
        container.SubscribeAccessUnit(units.Listener());
        container.SubscribeCc([this](unsigned, CcPacket_t const& packet) { captionTimes.Put(packet.pts); });
        container.Start();
    }

    /// Returns when all has been processed.
    void Receive(Packets const& ipPackets)
    {
        auto const tuner = std::dynamic_pointer_cast<FakeRfPort>(processor->GetAtsc3RxPort());
        for (auto const& packet : ipPackets) {
            if (tuner)
                tuner->listeners(Atsc3Packet(ToSlice(Alp(packet))));
            else
                processor->HandleIpPacket(IpPacket(ToSlice(packet)));
        }
        processor->Stop();
        processor->Start();
    }

    Collector<ProgramMap> maps;
    Units units;
    Collector<Pcr> captionTimes;
    std::shared_ptr<Atsc3Processor> processor;
    Atsc3Container container;
};

Packets ReadIpPackets(std::string const& path)
{
    auto const file = CreatePluginProduct<NetFile>("pcap");
    EXPECT_TRUE(file->Open(path, false, 0));
    Packets packets;
    for (EthFrame frame(ByteSlice(2000), 0); file->ReadFrame(frame); frame.SetData(ByteSlice(2000)))
        packets.push_back(ToBytes(frame.GetPayload()));
    return packets;
}

/// The presentation times that the MP tables of a recording give the MPUs of each asset, read here byte by byte
/// (ISO/IEC 23008-1, 9.2.2, 9.3.4, 10.3.9 and 10.5.2), as 90 kHz time stamps by destination address and packet id,
/// and by MPU sequence number.
std::map<std::pair<uint32_t, unsigned>, std::map<uint32_t, uint64_t>> MpuPresentationTimes(Packets const& packets)
{
    std::map<std::pair<uint32_t, unsigned>, std::map<uint32_t, uint64_t>> times;
    for (Bytes const& ip : packets) {
        auto const at = [&](size_t position, int width) {
            uint64_t value = 0;
            for (int i = 0; i < width; ++i)
                value = value << 8 | (position + i < ip.size() ? ip[position + i] : 0);
            return value;
        };
        size_t const udp = (at(0, 1) & 0x0F) * 4;
        size_t const mmtp = udp + 8;
        if (ip.size() < mmtp + 20 || at(9, 1) != 17 || at(mmtp, 1) >> 6 != 1 || (at(mmtp + 1, 1) & 0x0F) != 2)
            continue; // not a signalling message of MMTP version 1
        size_t const message = mmtp + 14 + (at(mmtp, 1) & 0x20 ? 4 : 0);
        uint64_t const messageId = at(message + 2, 2);
        if ((at(message, 1) & 0xC1) != 0 || messageId < 0x11 || messageId > 0x20)
            continue; // a fragment, an aggregate, or no MP table
        size_t const table = message + 7;
        size_t position = table + 5;
        if (at(table, 1) == 0x11 || at(table, 1) == 0x20) {
            position += 1 + at(position, 1); // MMT_package_id
            position += 2 + at(position, 2); // MP_table_descriptors
        }
        for (uint64_t assets = at(position++, 1); assets > 0 && position < ip.size(); --assets) {
            position += 5;                       // identifier_type, asset_id_scheme
            position += 4 + at(position, 4) + 4; // asset_id, asset_type
            if (at(position++, 1) & 0x01)        // asset_clock_relation_flag
                position += at(position + 1, 1) & 0x01 ? 6 : 2;
            unsigned const packetId = at(position + 2, 2); // of the one location, in this flow
            size_t const descriptors = position + 6;
            position = descriptors + at(position + 4, 2);
            for (size_t entry = descriptors + 3;
                 at(descriptors, 2) == 1 && entry + 12 <= descriptors + 3 + at(descriptors + 2, 1); entry += 12)
                times[{at(16, 4), packetId}][at(entry, 4)] =
                    (at(entry + 4, 4) * 90'000 + (at(entry + 8, 4) * 90'000 >> 32)) % Pcr::BASE_RANGE;
        }
    }
    return times;
}

TEST(OnAir, MmtpSamplesOfEachMpuPresentFromTheTimeOfItsTable)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    Packets const packets = ReadIpPackets(CapturePath("atsc3-mmtp.pcap"));
    auto const tables = MpuPresentationTimes(packets);
    ASSERT_THAT(tables, SizeIs(8));
    Receiver receiver;
    receiver.Receive(packets);

    constexpr uint64_t MILLISECOND = 90;
    size_t mpuCount = 0;
    for (auto const& [stream, times] : tables) {
        unsigned const service = 1000 + (stream.first & 0xFF); // its service list puts 100N on 239.255.10.N
        SCOPED_TRACE(std::to_string(service) + " " + std::to_string(stream.second));
        auto const units = receiver.units.Of(service, stream.second);
        for (auto time = times.begin(); time != times.end(); ++time) {
            auto const next = std::next(time);
            uint64_t const length = next != times.end() ? (next->second - time->second) % Pcr::BASE_RANGE : 90'000;
            // How long after the MPU's time, and a millisecond, the samples that present before the next MPU's do
            std::optional<uint64_t> first;
            for (Unit const& unit : units)
                if (uint64_t const after = (unit.pts.GetBase() + MILLISECOND - time->second) % Pcr::BASE_RANGE;
                    after < length)
                    first = std::min(first.value_or(after), after);
            if (!first)
                continue; // the recording holds none of its samples
            ++mpuCount;
            EXPECT_NEAR(*first, MILLISECOND, MILLISECOND) << "MPU " << time->first;
        }
    }
    EXPECT_EQ(mpuCount, 21) << "the MPUs of which the recording holds samples after their metadata";
}

TEST(OnAir, MmtpEmissionGivesFourServicesThatDecode)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    Receiver receiver;
    receiver.Receive(ReadIpPackets(CapturePath("atsc3-mmtp.pcap")));

    ASSERT_EQ(receiver.maps.Count(), 1);
    ASSERT_THAT(receiver.maps[0], ElementsAre(Key(1001), Key(1002), Key(1003), Key(1004)));
    // The last fragments of samples that the recording holds after each service's first MPU metadata
    std::map<unsigned, size_t> const wholeSamples = {{1001, 60}, {1002, 123}, {1003, 124}, {1004, 126}};
    for (auto const& [number, program] : receiver.maps[0]) {
        SCOPED_TRACE(number);
        EXPECT_EQ(program.m_ServiceName, "ATEME MMT " + std::to_string(number - 1000));
        ASSERT_THAT(program.m_Streams, SizeIs(1));
        auto const pictures = receiver.units.Of(number, program.m_Streams[0].m_Pid);
        EXPECT_EQ(pictures.size(), wholeSamples.at(number));
        EXPECT_THAT(DecodedFrames(pictures), SizeIs(pictures.size()));
        for (size_t i = 1; i < pictures.size(); ++i)
            EXPECT_NEAR((pictures[i].dts - pictures[i - 1].dts).GetBase(), 1501.5, 100) << i;

        auto const sound = receiver.units.Of(number, 36); // AAC, which is in no program
        ASSERT_GE(sound.size(), 47);
        for (size_t i = 1; i < sound.size(); ++i)
            EXPECT_NEAR((sound[i].pts - sound[i - 1].pts).GetBase(), 1920, 100) << i;
    }
}

TEST(OnAir, ExampleReportsTheMmtpEmission)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    auto const report = CommandOutput(Quote(BuildPath("bin/vyr-atsc3")) + ' ' + Quote(CapturePath("atsc3-mmtp.pcap")));
    EXPECT_THAT(report, testing::HasSubstr("program 1004 \"ATEME MMT 4\"\nstream pid=35 kind=\"H.265 Video\" units=1"));
    EXPECT_EQ(RunCommand(Quote(BuildPath("bin/vyr-atsc3")) + " missing.pcap").status, 1);
}

TEST(OnAir, RouteObjectsGivePicturesSoundAndCaptions)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    auto const read = [](std::string const& name) { return ReadFile(CapturePath("atsc3-route/" + name)); };
    Packets packets = RoutePackets(0, {}, ToText(read("sls.txt")));
    uint32_t toi = 1;
    for (std::string const number : {"796069160", "796069161"}) {
        for (auto const& [tsi, name] :
             {std::pair(100, "video-"), {200, "a0-a02_2-"}, {201, "a1-a13_3-"}, {300, "d4_4-"}}) {
            Extend(packets,
                   LctPackets(tsi, read(name + std::string(tsi == 100 ? "init.mp4v" : "init.mp4")), 1400, toi++));
            Extend(packets, LctPackets(tsi, read(name + number + (tsi == 100 ? ".mp4v" : ".m4s")), 1400, toi++));
        }
    }
    Receiver receiver;
    receiver.Receive(Broadcast(5004, Route, packets));

    ASSERT_EQ(receiver.maps.Count(), 1);
    Program const program = receiver.maps[0].at(5004);
    EXPECT_EQ(program.m_PmtReceived, 4);
    std::string streams;
    for (auto const& stream : program.m_Streams)
        streams += std::to_string(stream.m_Pid) + ' ' + GetStreamTypeString(stream.m_Type) + ';';
    EXPECT_EQ(streams, "100 H.265 Video;200 AC4 Audio;201 AC4 Audio;");

    auto const pictures = receiver.units.Of(5004, 100);
    ASSERT_THAT(pictures, SizeIs(240));
    TempDir const folder;
    Bytes const video = Join({read("video-init.mp4v"), read("video-796069160.mp4v"), read("video-796069161.mp4v")});
    auto original = std::async([&] { return DecodedFrames(folder.Write("video", video)); });
    auto const decoded = DecodedFrames(pictures);
    EXPECT_THAT(decoded, SizeIs(240));
    EXPECT_EQ(decoded, original.get());

    auto const isWithinVideo = [&](Pcr time) {
        return time.IsSameOrLaterThan(pictures.front().dts) && time.IsSameOrEarlierThan(pictures.back().pts);
    };
    for (unsigned const tsi : {200, 201}) {
        auto const frames = receiver.units.Of(5004, tsi);
        ASSERT_THAT(frames, SizeIs(120));
        EXPECT_TRUE(isWithinVideo(frames[60].pts));
        for (auto const& frame : frames)
            EXPECT_EQ(ToBytes(ByteView(frame.data).first(4)), Be(2, {0xAC40, frame.data.size() - 4}));
    }
    EXPECT_THAT(receiver.captionTimes.Items(), testing::Not(IsEmpty()));
    EXPECT_THAT(receiver.captionTimes.Items(), testing::Each(testing::Truly(isWithinVideo)));

    // Where the segments' own track runs put them. The video's sidx boxes give its decode time instead, 50.05 ms
    // earlier than its first picture presents, and its init segment has no edit list that would make up for it.
    for (auto const& [tsi, name, timescale] : {std::tuple(100, std::string("video-"), 1'000'000),
                                               {200, std::string("a0-a02_2-"), 240'000},
                                               {201, std::string("a1-a13_3-"), 240'000}}) {
        std::string const suffix = tsi == 100 ? ".mp4v" : ".m4s";
        Bytes const file = Join({read(name + std::string(tsi == 100 ? "init.mp4v" : "init.mp4")),
                                 read(name + "796069160" + suffix), read(name + "796069161" + suffix)});
        auto const times = FfprobeNumbers(folder.Write(std::to_string(tsi), file), "packet=pts");
        auto const units = receiver.units.Of(5004, tsi);
        ASSERT_THAT(units, SizeIs(times.size()));
        for (size_t i = 0; i < units.size(); ++i) {
            auto const pts = static_cast<uint64_t>(static_cast<unsigned __int128>(times[i]) * 90'000 / timescale);
            EXPECT_NEAR(units[i].pts.GetBase(), pts % Pcr::BASE_RANGE, 1) << tsi << ' ' << i;
        }
    }
}

/// A sample of a stream: its delivery object or MPU, and its place there.
using SampleKey = std::tuple<unsigned, uint64_t, size_t>;

/// What ffmpeg says of pictures whose references were lost does not matter here; that it takes each one does.
size_t DecodedCount(std::vector<Unit> const& pictures)
{
    Bytes stream;
    for (auto const& unit : pictures)
        Append(stream, unit.data);
    TempDir const folder;
    auto const result = RunCommand("ffmpeg -v quiet -f hevc -i " + Quote(folder.Write("units", stream)) +
                                   " -map 0:v -fps_mode passthrough -f framemd5 -");
    EXPECT_EQ(result.status, 0);
    return static_cast<size_t>(std::ranges::count_if(
        Split(result.out), [](auto const& line) { return !line.empty() && !line.starts_with('#'); }));
}

/// The units that a damaged replay gives are those of the clean one whose samples lost nothing, byte for byte; and
/// ffmpeg decodes each of those that no loss precedes in its group of pictures (its MPU or segment).
void ExpectOnlyTheDamagedSamplesLost(std::vector<Unit> const& clean, std::vector<SampleKey> const& keys,
                                     std::set<SampleKey> const& damaged, std::vector<Unit> const& received,
                                     bool isVideo)
{
    ASSERT_EQ(clean.size(), keys.size());
    std::set<std::pair<unsigned, uint64_t>> damagedGroups;
    std::vector<Unit> expected;
    std::vector<size_t> decodable; // of the expected
    for (size_t i = 0; i < clean.size(); ++i) {
        std::pair const group(std::get<0>(keys[i]), std::get<1>(keys[i]));
        if (damaged.contains(keys[i])) {
            damagedGroups.insert(group);
            continue;
        }
        if (!damagedGroups.contains(group))
            decodable.push_back(expected.size());
        expected.push_back(clean[i]);
    }
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i].data, expected[i].data) << i;
        EXPECT_EQ(received[i].pts, expected[i].pts) << i;
        EXPECT_EQ(received[i].dts, expected[i].dts) << i;
    }
    if (isVideo && !decodable.empty()) { // what was published, not the clean replay's copy of it
        std::vector<Unit> pictures;
        for (size_t const i : decodable)
            pictures.push_back(received[i]);
        EXPECT_EQ(DecodedCount(pictures), pictures.size());
    }
}

/// The damage of each kind, as the positions of the packets that it loses among `count`, and groups of positions of
/// which it loses one each.
std::vector<std::pair<std::string, std::set<size_t>>> Damages(size_t count,
                                                              std::vector<std::vector<size_t>> const& firstSamples)
{
    return {{"1 % at random", RandomLosses(count, 0.01, 17)},
            {"bursts of 5", BurstLosses(count, 5, 12, 5)},
            {"one packet in each first sample", OneOfEach(firstSamples, 3)}};
}

/// An MPU packet as its header says, read apart from the library (ISO/IEC 23008-1, 9.2.2 and 9.3.2).
struct MpuPiece {
    unsigned port;
    unsigned packetId;
    unsigned fragmentType;
    uint32_t sequenceNumber;
    uint32_t sampleNumber;
    bool endsSample;
};

std::optional<MpuPiece> ReadMpuPiece(Bytes const& ip)
{
    auto const be = [](unsigned char const* bytes, int size) {
        uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | bytes[i];
        return value;
    };
    unsigned char const* const udp = ip.data() + 4 * (ip[0] & 15);
    unsigned char const* const mmtp = udp + 8;
    unsigned const version = mmtp[0] >> 6;
    if ((version == 0 ? mmtp[1] & 0x3F : mmtp[1] & 0x0F) != 0)
        return std::nullopt;
    unsigned char const* const mpu = mmtp + (version == 0 ? 12 : 14) + (mmtp[0] & 0x20 ? 4 : 0);
    unsigned const fragmentType = mpu[2] >> 4;
    unsigned const f_i = mpu[2] >> 1 & 3;
    return MpuPiece{
        be(udp + 2, 2),      be(mmtp + 2, 2), fragmentType, be(mpu + 4, 4), fragmentType == 2 ? be(mpu + 12, 4) : 0,
        f_i == 0 || f_i == 3};
}

/// Of a recording: each stream's samples from its first MPU metadata on, in the order of the units, and its MPU
/// packets with the groups of those that hold the first sample of a video MPU.
struct MmtpSamples {
    explicit MmtpSamples(Packets const& packets)
    {
        std::map<std::pair<unsigned, unsigned>, uint32_t> firstMpus;
        std::map<std::tuple<unsigned, unsigned, uint32_t>, std::vector<size_t>> firstSamples;
        for (size_t i = 0; i < packets.size(); ++i) {
            auto const piece = ReadMpuPiece(packets[i]);
            if (!piece)
                continue;
            mpuPackets.push_back(i);
            pieces.push_back(*piece);
            std::pair const stream(piece->port, piece->packetId);
            if (piece->fragmentType == 0)
                firstMpus.try_emplace(stream, piece->sequenceNumber);
            if (!firstMpus.contains(stream) || piece->fragmentType != 2)
                continue;
            if (piece->endsSample)
                keys[stream].emplace_back(piece->packetId, piece->sequenceNumber, piece->sampleNumber);
            if (piece->sampleNumber == 1 && piece->packetId == 35)
                firstSamples[{piece->port, piece->packetId, piece->sequenceNumber}].push_back(mpuPackets.size() - 1);
        }
        for (auto const& [mpu, group] : firstSamples)
            groups.push_back(group);
    }

    /// The units of every stream are those of the clean replay but for the damaged samples.
    void ExpectOnlyTheDamagedSamplesLost(Units const& clean, Units const& received,
                                         std::map<std::pair<unsigned, unsigned>, std::set<SampleKey>>& damaged) const
    {
        for (auto const& [stream, streamKeys] : keys) {
            unsigned const program = 1000 + stream.first - 51000;
            SCOPED_TRACE(testing::Message() << program << '/' << stream.second);
            Atsc3::ExpectOnlyTheDamagedSamplesLost(clean.Of(program, stream.second), streamKeys, damaged[stream],
                                                   received.Of(program, stream.second), stream.second == 35);
        }
    }

    std::map<std::pair<unsigned, unsigned>, std::vector<SampleKey>> keys;
    std::vector<size_t> mpuPackets;
    std::vector<MpuPiece> pieces;
    std::vector<std::vector<size_t>> groups;
};

TEST(Loss, CostsAnMmtpEmissionOnlyTheDamagedSamples)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    Packets const packets = ReadIpPackets(CapturePath("atsc3-mmtp.pcap"));
    Receiver clean;
    clean.Receive(packets);
    MmtpSamples const samples(packets);

    for (auto const& [name, losses] : Damages(samples.mpuPackets.size(), samples.groups)) {
        SCOPED_TRACE(name);
        std::set<size_t> lost;
        std::map<std::pair<unsigned, unsigned>, std::set<SampleKey>> damaged;
        for (size_t const loss : losses) {
            lost.insert(samples.mpuPackets[loss]);
            MpuPiece const& piece = samples.pieces[loss];
            auto& ofStream = damaged[{piece.port, piece.packetId}];
            if (piece.fragmentType == 2)
                ofStream.emplace(piece.packetId, piece.sequenceNumber, piece.sampleNumber);
            else // without its metadata an MPU is lost whole
                for (auto const& key : samples.keys.at({piece.port, piece.packetId}))
                    if (std::get<1>(key) == piece.sequenceNumber)
                        ofStream.insert(key);
        }
        Receiver receiver;
        receiver.Receive(WithoutLosses(packets, lost));
        samples.ExpectOnlyTheDamagedSamplesLost(clean.units, receiver.units, damaged);
    }
}

/// Where the MMTP packet of an IP packet of the recording lies, read apart from the library (ISO/IEC 23008-1, 9.2.2).
struct MmtpAt {
    size_t udp;
    size_t end;
    size_t payload;
    unsigned type;
    unsigned packetId;
    /// Of an MPU packet: its fragment type, and whether it is timed.
    unsigned fragmentType;
    bool isTimed;
};

std::optional<MmtpAt> FindMmtp(Bytes const& ip)
{
    size_t const udp = 4 * (ip[0] & 15);
    size_t const mmtp = udp + 8;
    if (ip.size() < mmtp + 30 || ip[9] != 17 || ip[16] != 239) // its services are on 239.255.10.N
        return std::nullopt;
    unsigned const version = ip[mmtp] >> 6;
    size_t const payload = mmtp + (version == 0 ? 12 : 14) + (ip[mmtp] & 0x20 ? 4 : 0);
    return MmtpAt{udp,
                  std::min(ip.size(), size_t{ip[2]} << 8 | ip[3]),
                  payload,
                  version == 0 ? ip[mmtp + 1] & 0x3Fu : ip[mmtp + 1] & 0x0Fu,
                  unsigned{ip[mmtp + 2]} << 8 | ip[mmtp + 3],
                  static_cast<unsigned>(ip[payload + 2] >> 4),
                  (ip[payload + 2] & 0x08) != 0};
}

bool IsMediaFragmentUnit(std::optional<MmtpAt> const& at)
{
    return at && at->type == 0 && at->fragmentType == 2 && at->isTimed;
}

/// The recording with the data of each timed media fragment unit that `isCut` picks split into pieces of `size` bytes,
/// each behind a copy of the unit's headers with its own length and offset.
Packets CutMfus(Packets const& packets, size_t size, std::function<bool(Bytes const&)> const& isCut)
{
    auto const store = [](Bytes& bytes, size_t position, int width, uint64_t value) {
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            bytes[position + i] = static_cast<unsigned char>(value);
    };
    Packets cut;
    for (Bytes const& ip : packets) {
        auto const at = FindMmtp(ip);
        if (!IsMediaFragmentUnit(at) || !isCut(ip)) {
            cut.push_back(ip);
            continue;
        }
        size_t const data = at->payload + 8 + 14;
        uint64_t const offset = LoadBe32(&ip[at->payload + 16]);
        for (size_t start = data; start < at->end; start += size) {
            Bytes piece(ip.begin(), ip.begin() + static_cast<ptrdiff_t>(data));
            piece.insert(piece.end(), ip.begin() + static_cast<ptrdiff_t>(start),
                         ip.begin() + static_cast<ptrdiff_t>(std::min(start + size, at->end)));
            store(piece, 2, 2, piece.size());                             // IP total_length
            store(piece, at->udp + 4, 2, piece.size() - at->udp);         // UDP length
            store(piece, at->udp + 6, 2, 0);                              // no UDP checksum
            store(piece, at->payload, 2, piece.size() - at->payload - 2); // MPU length
            store(piece, at->payload + 16, 4, offset + (start - data));
            cut.push_back(piece);
        }
    }
    return cut;
}

/// By program and stream.
std::map<std::pair<unsigned, unsigned>, std::vector<Unit>> UnitsByStream(Units const& units)
{
    std::map<std::pair<unsigned, unsigned>, std::vector<Unit>> streams;
    for (Unit const& unit : units.Items())
        streams[{unit.program, unit.stream}].push_back(unit);
    return streams;
}

/// Paced units carry no DTS: without `hasDts` it is not compared.
void ExpectTheCleanUnits(Units const& clean, Units const& received, bool hasDts = true)
{
    auto const expected = UnitsByStream(clean);
    auto const streams = UnitsByStream(received);
    EXPECT_THAT(streams, SizeIs(expected.size()));
    for (auto const& [stream, units] : expected) {
        SCOPED_TRACE(testing::Message() << stream.first << '/' << stream.second);
        auto const found = streams.find(stream);
        ASSERT_NE(found, streams.end());
        ASSERT_EQ(found->second.size(), units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(found->second[i].data, units[i].data) << i;
            EXPECT_EQ(found->second[i].pts, units[i].pts) << i;
            if (hasDts) {
                EXPECT_EQ(found->second[i].dts, units[i].dts) << i;
            }
        }
    }
}

TEST(Loss, MmtpSamplesComeWholeHoweverTheirUnitsAreCut)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    Packets const packets = ReadIpPackets(CapturePath("atsc3-mmtp.pcap"));
    Receiver clean;
    clean.Receive(packets);
    ASSERT_EQ(clean.units.Count(), 784);

    // Pieces of one byte for one service, which is enough of them
    for (size_t const size : {16, 1}) {
        SCOPED_TRACE(size);
        Receiver receiver;
        receiver.Receive(CutMfus(packets, size, [&](Bytes const& ip) { return size > 1 || ip[19] == 3; }));
        ExpectTheCleanUnits(clean.units, receiver.units);
    }
}

TEST(Loss, MmtpUnitsTakeNoTimeButThatOfATable)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    Packets const packets = ReadIpPackets(CapturePath("atsc3-mmtp.pcap"));
    Receiver clean;
    clean.Receive(packets);

    // The MP tables on the packet ids of the media, and those that time the sound of service 1003
    std::set<size_t> allTables;
    std::vector<size_t> tables;
    for (size_t i = 0; i < packets.size(); ++i) {
        auto const at = FindMmtp(packets[i]);
        size_t const message = at ? at->payload + 2 : 0;
        if (!at || at->type != 2 || at->packetId == 0 || packets[i][message] != 0 || packets[i][message + 1] < 0x11 ||
            packets[i][message + 1] > 0x20)
            continue;
        allTables.insert(i);
        if (packets[i][19] == 3 && at->packetId == 36)
            tables.push_back(i);
    }
    ASSERT_THAT(tables, SizeIs(8));
    std::vector<std::set<size_t>> losses;
    for (size_t const table : tables)
        losses.push_back({table});
    losses.emplace_back(tables.begin(), tables.end());
    {
        LogCapture const log;
        Receiver receiver;
        receiver.Receive(WithoutLosses(packets, allTables));
        EXPECT_EQ(receiver.units.Count(), 0);
        // One line for each MPU whose metadata came and that another followed
        MmtpSamples const samples(packets);
        std::map<std::pair<unsigned, unsigned>, std::set<uint32_t>> begun;
        for (MpuPiece const& piece : samples.pieces)
            if (piece.fragmentType == 0)
                begun[{piece.port, piece.packetId}].insert(piece.sequenceNumber);
        size_t ended = 0;
        for (auto const& [stream, mpus] : begun)
            ended += mpus.size() - 1;
        EXPECT_EQ(log.Count("whose time did not come"), ended);
    }

    auto const sound = clean.units.Of(1003, 36);
    for (std::set<size_t> const& lost : losses) {
        SCOPED_TRACE(testing::Message() << lost.size() << " lost from " << *lost.begin());
        LogCapture const log;
        Receiver receiver;
        receiver.Receive(WithoutLosses(packets, lost));
        if (lost.size() > 1) { // no table times the stream
            EXPECT_THAT(receiver.units.Of(1003, 36), IsEmpty());
            EXPECT_EQ(log.Count("Program 1003 stream 36: Drop the segment, whose time did not come."), 2);
            continue;
        }
        // An MPU whose table is lost takes its time from the next, or follows the MPU before it
        auto const units = receiver.units.Of(1003, 36);
        ASSERT_EQ(units.size(), sound.size());
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i].data, sound[i].data) << i;
            EXPECT_LE(Pcr::AbsDiff(units[i].pts, sound[i].pts).GetBase(), 2) << i;
        }
        EXPECT_EQ(log.Count("whose time did not come"), 0);
    }

    // The tables of MPU 11005 (its first and its repetitions), and the movie fragment of the MPU before it: what that
    // one's samples last is not known, so 11005 has no time to go on from.
    MmtpSamples const samples(packets);
    std::set<size_t> lost = {tables[4], tables[5], tables[6]};
    for (size_t i = 0; i < samples.pieces.size(); ++i)
        if (MpuPiece const& piece = samples.pieces[i];
            piece.port == 51003 && piece.packetId == 36 && piece.fragmentType == 1 && piece.sequenceNumber == 11004)
            lost.insert(samples.mpuPackets[i]);
    ASSERT_THAT(lost, SizeIs(4));
    LogCapture const log;
    Receiver receiver;
    receiver.Receive(WithoutLosses(packets, lost));
    size_t next = 0;
    for (Unit const& unit : receiver.units.Of(1003, 36)) {
        while (next < sound.size() &&
               (sound[next].data != unit.data || Pcr::AbsDiff(sound[next].pts, unit.pts).GetBase() > 2))
            ++next;
        ASSERT_LT(next++, sound.size()) << "a unit at a time of its own";
    }
    EXPECT_EQ(log.Count("Program 1003 stream 36: Drop the segment, whose time did not come."), 1);
}

TEST(Loss, MmtpStrayPiecesCostOnlyThemselves)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    Packets const packets = ReadIpPackets(CapturePath("atsc3-mmtp.pcap"));
    Receiver clean;
    clean.Receive(packets);

    // After each MPU's metadata, a piece of the MPU before it comes again
    Packets strays;
    std::map<std::pair<uint8_t, unsigned>, Bytes> lastPieces;
    for (Bytes const& ip : packets) {
        strays.push_back(ip);
        auto const at = FindMmtp(ip);
        if (!at || at->type != 0)
            continue;
        std::pair const stream(ip[19], at->packetId);
        if (IsMediaFragmentUnit(at))
            lastPieces[stream] = ip;
        else if (at->fragmentType == 0 && lastPieces.contains(stream))
            strays.push_back(lastPieces[stream]);
    }
    ASSERT_GT(strays.size(), packets.size() + 8);
    {
        Receiver receiver;
        receiver.Receive(strays);
        ExpectTheCleanUnits(clean.units, receiver.units);
    }

    // After one MPU's metadata of each stream, pieces that name MPUs never sent, and then the metadata of the MPU
    // before
    Packets named;
    std::map<std::pair<uint8_t, unsigned>, Bytes> lastMetadata;
    for (Bytes const& ip : packets) {
        named.push_back(ip);
        auto const at = FindMmtp(ip);
        if (!at || at->type != 0)
            continue;
        std::pair const stream(ip[19], at->packetId);
        if (IsMediaFragmentUnit(at)) {
            lastPieces[stream] = ip;
        } else if (at->fragmentType == 0 && lastMetadata.contains(stream) && !lastMetadata[stream].empty()) {
            for (unsigned char i = 1; i <= 16; ++i) {
                named.push_back(lastPieces[stream]);
                named.back()[at->payload + 4] ^= i;
            }
            named.push_back(lastMetadata[stream]);
            lastMetadata[stream].clear();
            continue;
        }
        if (at->fragmentType == 0 && !lastMetadata.contains(stream))
            lastMetadata[stream] = ip;
    }
    ASSERT_GT(named.size(), packets.size() + 17);
    {
        Receiver receiver;
        receiver.Receive(named);
        ExpectTheCleanUnits(clean.units, receiver.units);
    }

    // 1 % of the pieces have another MPU_sequence_number: only the samples of those are lost
    MmtpSamples const samples(packets);
    std::vector<size_t> pieces;
    for (size_t i = 0; i < samples.mpuPackets.size(); ++i)
        if (samples.pieces[i].fragmentType == 2)
            pieces.push_back(i);
    Packets damaged = packets;
    std::map<std::pair<unsigned, unsigned>, std::set<SampleKey>> lostSamples;
    for (size_t const loss : RandomLosses(pieces.size(), 0.01, 29)) {
        MpuPiece const& piece = samples.pieces[pieces[loss]];
        lostSamples[{piece.port, piece.packetId}].emplace(piece.packetId, piece.sequenceNumber, piece.sampleNumber);
        Bytes& ip = damaged[samples.mpuPackets[pieces[loss]]];
        ip[FindMmtp(ip)->payload + 4] ^= 0x5A;
    }
    ASSERT_GE(lostSamples.size(), 4);
    Receiver receiver;
    receiver.Receive(damaged);
    samples.ExpectOnlyTheDamagedSamplesLost(clean.units, receiver.units, lostSamples);
}

TEST(Loss, CostsRouteObjectsOnlyTheDamagedSamples)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    auto const read = [](std::string const& name) { return ReadFile(CapturePath("atsc3-route/" + name)); };
    Packets const signalling = RoutePackets(0, {}, ToText(read("sls.txt")));
    Packets media;
    // Of each media packet: its stream, its object, and the samples whose bytes it holds
    std::vector<std::pair<unsigned, std::set<SampleKey>>> held;
    std::map<unsigned, std::vector<SampleKey>> keys;
    std::vector<std::vector<size_t>> firstSamples;
    uint32_t toi = 1;
    TempDir const folder;
    for (std::string const number : {"796069160", "796069161"}) {
        for (auto const& [tsi, name] : {std::pair(100u, "video-"), {200u, "a0-a02_2-"}, {201u, "a1-a13_3-"}}) {
            Bytes const init = read(name + std::string(tsi == 100 ? "init.mp4v" : "init.mp4"));
            Bytes const segment = read(name + number + (tsi == 100 ? ".mp4v" : ".m4s"));
            std::vector<std::pair<size_t, size_t>> samples; // where they lie in the segment
            for (auto const& sample : Ffprobe(folder.Write("file", Join({init, segment})), "packet=pos,size"))
                samples.emplace_back(std::stoul(sample.at("pos")) - init.size(), std::stoul(sample.at("size")));
            std::set<SampleKey> all;
            for (size_t i = 0; i < samples.size(); ++i) {
                keys[tsi].emplace_back(tsi, toi + 1, i);
                all.emplace(tsi, toi + 1, i);
            }

            for (auto const& packet : LctPackets(tsi, init, 1400, toi++)) {
                media.push_back(packet);
                held.emplace_back(tsi, all);
            }
            firstSamples.emplace_back();
            Packets const pieces = LctPackets(tsi, segment, 1400, toi);
            for (size_t offset = 0, i = 0; i < pieces.size(); ++i, offset += 1400) {
                std::set<SampleKey> hit;
                size_t const end = offset + pieces[i].size() - 16 - 4;
                for (size_t s = 0; s < samples.size(); ++s)
                    if (offset < samples[0].first ||
                        (offset < samples[s].first + samples[s].second && end > samples[s].first))
                        hit.emplace(tsi, toi, s);
                if (offset < samples[0].first)
                    hit = all;
                if (offset >= samples[0].first && offset + 1400 <= samples[0].first + samples[0].second)
                    firstSamples.back().push_back(media.size());
                media.push_back(pieces[i]);
                held.emplace_back(tsi, hit);
            }
            ++toi;
        }
    }

    Receiver clean;
    Packets all = signalling;
    Extend(all, media);
    clean.Receive(Broadcast(5004, Route, all));
    ASSERT_THAT(clean.units.Of(5004, 100), SizeIs(240));

    for (auto const& [name, losses] : Damages(media.size(), firstSamples)) {
        SCOPED_TRACE(name);
        std::map<unsigned, std::set<SampleKey>> damaged;
        for (size_t const loss : losses)
            damaged[held[loss].first].insert(held[loss].second.begin(), held[loss].second.end());
        LogCapture const log;
        Receiver receiver;
        Packets damagedPackets = signalling;
        Extend(damagedPackets, WithoutLosses(media, losses));
        receiver.Receive(Broadcast(5004, Route, damagedPackets));

        for (unsigned const tsi : {100, 200, 201}) {
            SCOPED_TRACE(tsi);
            auto const units = receiver.units.Of(5004, tsi);
            ExpectOnlyTheDamagedSamplesLost(clean.units.Of(5004, tsi), keys[tsi], damaged[tsi], units, tsi == 100);
        }
    }
}

enum class Transport { Route, Mmtp, MmtpOutOfOrder };

class GeneratedBroadcast : public testing::TestWithParam<Transport> {
protected:
    static int Protocol() { return GetParam() == Transport::Route ? Route : Mmtp; }

    static Packets Payloads()
    {
        return Protocol() == Route ? RoutePackets(35, GeneratedSegments())
                                   : MmtpPackets(35, GeneratedSegments(), GetParam() == Transport::MmtpOutOfOrder);
    }

    static void ExpectTheClip(Receiver& receiver, FakeClock& clock)
    {
        ASSERT_TRUE(WaitFor([&] { return clock.Advance(10), receiver.units.Count() >= 50; }));
        EXPECT_THAT(receiver.maps.Items(), ElementsAre(ElementsAre(Key(1))));
        auto const units = receiver.units.Of(1, 35);
        EXPECT_EQ(DecodedFrames(units), DecodedFrames(GeneratedClip()));

        auto const times = FfprobeNumbers(GeneratedClip(), "packet=pts"); // 12800 to the second
        ASSERT_THAT(units, SizeIs(times.size()));
        for (size_t i = 0; i < units.size(); ++i)
            EXPECT_EQ((units[i].pts - units[0].pts).GetBase(), (times[i] - times[0]) * 90000 / 12800) << i;
    }
};

TEST_P(GeneratedBroadcast, ArrivesAsIpAndAsLinkLayerPackets)
{
    Packets const packets = Broadcast(1, Protocol(), Payloads());
    for (bool const hasTuner : {false, true}) {
        FakeClock clock;
        Receiver receiver(hasTuner ? std::make_shared<FakeRfPort>() : nullptr);
        receiver.Receive(packets);
        EXPECT_EQ(receiver.units.Count(), GetParam() == Transport::MmtpOutOfOrder ? 0 : 50);
        ExpectTheClip(receiver, clock);
    }
}

TEST_P(GeneratedBroadcast, IsCapturedFromTheNetwork)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    FakeClock clock;
    Receiver receiver(std::make_shared<Atsc3RxIpPort>());
    receiver.container.ConfigureLlsAddress(Qen::CIpAddress("224.0.23.61"), 4938, "antenna");

    // The second list replaces the captures of the first. Those of a list are open when the processor gets it.
    UdpSender const sender("10.0.0.1", "air", false);
    Collector<IpPacket> captured;
    receiver.processor->GetAtsc3RxPort()->SubscribeIpPacket(captured);
    sender.Send(LlsPayload(ServiceElement(2, Protocol()), 1), 4938, "224.0.23.61");
    sender.Send(LlsPayload(ServiceElement(1, Protocol()), 2), 4938, "224.0.23.61");
    ASSERT_TRUE(captured.WaitForCount(2));
    sender.Send(Bytes(20), DestinationOf(2).port, DestinationOf(2).AddressText());
    Packets const payloads = Payloads();
    for (auto const& payload : payloads)
        sender.Send(payload, DestinationOf(1).port, DestinationOf(1).AddressText());
    ASSERT_TRUE(captured.WaitForCount(2 + payloads.size()));
    receiver.processor->GetAtsc3RxPort()->UnsubscribeIpPacket(captured);
    EXPECT_EQ(captured.Count(), 2 + payloads.size());
    ExpectTheClip(receiver, clock);
}

TEST_P(GeneratedBroadcast, LosesOnlyThePictureThatLostAPacket)
{
    // The first picture of the first segment is larger than two packets; its second packet is lost.
    Segment const first = GeneratedSegments()[0];
    ASSERT_GT(first.samples[0].size(), 2800);
    auto const isLost = [&](Bytes const& payload) {
        if (Protocol() == Route) {
            size_t const offset = (first.fragment.size() / 1400 + 1) * 1400;
            return payload.size() > 20 && ToBytes(ByteView(payload).subspan(8, 12)) == Be(4, {35, 2, offset});
        }
        // packet_id, then FT 2 of MPU 1, and sample 1 at 1400
        return payload.size() > 34 && payload[2] == 0 && payload[3] == 35 && payload[20] >> 4 == 2 &&
               ToBytes(ByteView(payload).subspan(22, 4)) == Be(4, {1}) &&
               ToBytes(ByteView(payload).subspan(30, 8)) == Be(4, {1, 1400});
    };
    Packets const payloads = Payloads();
    Packets damaged;
    std::ranges::copy_if(payloads, std::back_inserter(damaged), [&](Bytes const& payload) { return !isLost(payload); });
    ASSERT_EQ(damaged.size() + 1, payloads.size());

    std::vector<std::vector<Unit>> results;
    for (Packets const& sent : {payloads, damaged}) {
        FakeClock clock;
        LogCapture const log;
        Receiver receiver;
        receiver.Receive(Broadcast(1, Protocol(), sent));
        size_t const expected = results.empty() ? 50 : 49;
        ASSERT_TRUE(WaitFor([&] { return clock.Advance(10), receiver.units.Count() >= expected; }));
        EXPECT_EQ(log.Count("Drop sample 0, which lost bytes."), results.empty() ? 0 : 1);
        results.push_back(receiver.units.Of(1, 35));
    }
    ASSERT_THAT(results[1], SizeIs(49));
    for (size_t i = 0; i < 49; ++i) {
        EXPECT_EQ(results[1][i].data, results[0][i + 1].data) << i;
        EXPECT_EQ(results[1][i].pts, results[0][i + 1].pts) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Over, GeneratedBroadcast,
                         testing::Values(Transport::Route, Transport::Mmtp, Transport::MmtpOutOfOrder));

/// A packager that restarts between MPUs numbers them again from 1 to 3 below where it stood, each with its own
/// metadata and time: through the IP port, in order or with movie fragments after their samples, the clip comes whole,
/// with the units and times of the file road.
TEST(Reception, CapturesMmtpNumberedAgainAfterARestart)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    std::vector<Segment> const segments = GeneratedSegments();
    ASSERT_GE(segments.size(), 2u);
    for (bool const isOutOfOrder : {false, true})
        for (uint32_t const back : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "out of order " << isOutOfOrder << ", back " << back);
            std::vector<Segment> const before(segments.begin(), segments.begin() + 1);
            std::vector<Segment> const after(segments.begin() + 1, segments.end());
            Packets payloads = MmtpPackets(35, before, isOutOfOrder, 7);
            Extend(payloads, MmtpPackets(35, after, isOutOfOrder, 7 + 1 - back));

            FakeClock fileClock;
            Receiver file;
            file.Receive(Broadcast(1, Mmtp, payloads));
            ASSERT_TRUE(WaitFor([&] { return fileClock.Advance(10), file.units.Count() >= 50; }));
            EXPECT_EQ(DecodedFrames(file.units.Of(1, 35)), DecodedFrames(GeneratedClip()));

            FakeClock clock;
            Receiver receiver(std::make_shared<Atsc3RxIpPort>());
            receiver.container.ConfigureLlsAddress(Qen::CIpAddress("224.0.23.61"), 4938, "antenna");
            UdpSender const sender("10.0.0.1", "air", false);
            Collector<IpPacket> captured;
            receiver.processor->GetAtsc3RxPort()->SubscribeIpPacket(captured);
            sender.Send(LlsPayload(ServiceElement(1, Mmtp), 1), 4938, "224.0.23.61");
            ASSERT_TRUE(captured.WaitForCount(1));
            for (auto const& payload : payloads)
                sender.Send(payload, DestinationOf(1).port, DestinationOf(1).AddressText());
            ASSERT_TRUE(captured.WaitForCount(1 + payloads.size()));
            ASSERT_TRUE(WaitFor([&] { return clock.Advance(10), receiver.units.Count() >= 50; }));
            receiver.processor->GetAtsc3RxPort()->UnsubscribeIpPacket(captured);
            EXPECT_EQ(captured.Count(), 1 + payloads.size());
            ExpectTheCleanUnits(file.units, receiver.units, !isOutOfOrder);
        }
}

TEST(Reception, MergesTheMapsOfBothProtocolsAsTheServiceListChanges)
{
    auto list = [version = uint8_t{0}](std::string const& services) mutable {
        return Packets{Ip(Lls, LlsPayload(services, version++))};
    };
    auto const route = IpPackets(DestinationOf(1), RoutePackets(5, {}));
    auto const mmtp = [](unsigned id) { return IpPackets(DestinationOf(id), MmtpPackets(5, {})); };
    std::string const others = ServiceElement(8, Route, R"(serviceCategory="4")") + ServiceElement(9, 3);
    Receiver receiver;

    receiver.Receive(list(ServiceElement(1, Route) + ServiceElement(2, Mmtp) + others));
    receiver.Receive(route);
    EXPECT_EQ(receiver.maps.Count(), 0);
    receiver.Receive(mmtp(2));
    receiver.Receive(list(ServiceElement(1, Route) + ServiceElement(2, Mmtp)));
    EXPECT_THAT(receiver.maps.Take(), ElementsAre(ElementsAre(Key(1), Key(2))));

    receiver.Receive(list(ServiceElement(1, Route) + ServiceElement(3, Mmtp)));
    receiver.Receive(mmtp(3));
    receiver.Receive(list(ServiceElement(3, Mmtp)));
    EXPECT_THAT(receiver.maps.Take(), ElementsAre(ElementsAre(Key(1), Key(3)), ElementsAre(Key(3))));

    receiver.container.SubscribeProgramMap(receiver.maps);
    EXPECT_THAT(receiver.maps.Take(), ElementsAre(ElementsAre(Key(3))));
}

/// Broadcasters sharing a channel: each LLS group lists one service, ROUTE and MMTP in turn. The lists come first, then
/// the signalling of every service, then the media, with each group's list again after every 20 further packets.
struct SharedChannel {
    struct Datagram_t {
        Destination to;
        Bytes payload;
    };

    SharedChannel(unsigned groupCount, bool haveEqualVersions)
    {
        std::vector<Packets> services;
        for (unsigned group = 0; group < groupCount; ++group) {
            int const protocol = group % 2 == 0 ? Route : Mmtp;
            lists.push_back(LlsPayload(ServiceElement(group + 1, protocol), haveEqualVersions ? 7 : 7 + group, group));
            services.push_back(protocol == Route ? RoutePackets(35, GeneratedSegments())
                                                 : MmtpPackets(35, GeneratedSegments()));
        }
        for (auto const& list : lists)
            sent.push_back({Lls, list});
        for (unsigned group = 0; group < groupCount; ++group) {
            size_t const signallingCount = group % 2 == 0 ? 2 : 1; // the SLS twice, or the MP table
            for (size_t i = 0; i < signallingCount; ++i)
                sent.push_back({DestinationOf(group + 1), services[group][i]});
            services[group].erase(services[group].begin(), services[group].begin() + signallingCount);
        }
        mediaStart = sent.size();
        for (size_t i = 0, count = 0; count < services.size(); ++i) {
            count = 0;
            for (unsigned group = 0; group < groupCount; ++group) {
                if (i >= services[group].size()) {
                    ++count;
                    continue;
                }
                sent.push_back({DestinationOf(group + 1), services[group][i]});
                if (sent.size() % 20 == 0)
                    sent.push_back({Lls, lists[sent.size() / 20 % groupCount]});
            }
        }
    }

    Packets IpPackets() const
    {
        Packets packets;
        for (auto const& [to, payload] : sent)
            packets.push_back(Ip(to, payload));
        return packets;
    }

    void ExpectEveryPicture(Receiver const& receiver) const
    {
        static std::vector<std::string> const clip = DecodedFrames(GeneratedClip());
        for (unsigned id = 1; id <= lists.size(); ++id) {
            SCOPED_TRACE(id);
            auto const pictures = receiver.units.Of(id, 35);
            EXPECT_THAT(pictures, SizeIs(50));
            EXPECT_EQ(DecodedFrames(pictures), clip);
        }
    }

    std::vector<Bytes> lists;
    std::vector<Datagram_t> sent;
    size_t mediaStart = 0;
};

TEST(Reception, DeliversEveryServiceOfEveryGroupOnASharedChannel)
{
    for (unsigned const groupCount : {2, 3}) {
        for (bool const haveEqualVersions : {true, false}) {
            SCOPED_TRACE(testing::Message() << groupCount << " groups, equal versions " << haveEqualVersions);
            SharedChannel const channel(groupCount, haveEqualVersions);
            Receiver receiver;
            receiver.Receive(channel.IpPackets());
            channel.ExpectEveryPicture(receiver);
            EXPECT_THAT(receiver.maps.Items(), SizeIs(1));
        }
    }
}

/// Broadcasters that come on air in turn on a shared channel: each LLS group lists one service, ROUTE and MMTP in turn,
/// and begins 0.6 s after the one before, with its list and then its service's signalling and media, interleaved with
/// the others'. After every 20 packets each group on air sends its list again; half-way, the first group's list gains
/// a service of `addedProtocol` that sends nothing, unless that is 0.
Packets OnAirInTurn(unsigned groupCount, int addedProtocol, bool isMmtpOutOfOrder = false)
{
    std::vector<Packets> services;
    for (unsigned group = 0; group < groupCount; ++group)
        services.push_back(IpPackets(DestinationOf(group + 1),
                                     group % 2 == 0 ? RoutePackets(35, GeneratedSegments())
                                                    : MmtpPackets(35, GeneratedSegments(), isMmtpOutOfOrder)));
    size_t const delay = services[0].size() * 3 / 10; // of the two seconds
    auto const list = [&](unsigned group, bool hasGained) {
        std::string services = ServiceElement(group + 1, group % 2 == 0 ? Route : Mmtp);
        if (hasGained)
            services += ServiceElement(9, addedProtocol);
        return Ip(Lls, LlsPayload(services, hasGained ? 8 : 7, static_cast<uint8_t>(group)));
    };

    Packets packets;
    std::vector<size_t> sent(groupCount, 0);
    for (size_t slot = 0, count = 0; count < groupCount; ++slot) {
        count = 0;
        for (unsigned group = 0; group < groupCount; ++group) {
            if (slot == group * delay)
                packets.push_back(list(group, false));
            if (slot < group * delay || sent[group] == services[group].size()) {
                count += sent[group] == services[group].size();
                continue;
            }
            packets.push_back(services[group][sent[group]++]);
            if (packets.size() % 20 != 0)
                continue;
            for (unsigned onAir = 0; onAir < groupCount && slot >= onAir * delay; ++onAir)
                packets.push_back(list(onAir, onAir == 0 && addedProtocol != 0 && sent[0] > services[0].size() / 2));
        }
    }
    return packets;
}

TEST(Reception, DeliversEveryServiceOfGroupsThatComeAndChange)
{
    static std::vector<std::string> const clip = DecodedFrames(GeneratedClip());
    struct {
        unsigned groupCount;
        int addedProtocol;
        bool isMmtpOutOfOrder = false;
    } const cases[] = {{2, 0}, {2, Route}, {2, Mmtp}, {3, 0}, {3, Route}, {3, Mmtp}, {4, 0, true}};
    for (auto const& [groupCount, addedProtocol, isMmtpOutOfOrder] : cases) {
        SCOPED_TRACE(testing::Message() << groupCount << " groups, gaining " << addedProtocol << ", out of order "
                                        << isMmtpOutOfOrder);
        FakeClock clock;
        Receiver receiver;
        receiver.Receive(OnAirInTurn(groupCount, addedProtocol, isMmtpOutOfOrder));
        if (isMmtpOutOfOrder) { // paced
            EXPECT_TRUE(WaitFor([&] { return clock.Advance(10), receiver.units.Count() >= 50 * groupCount; }));
        }
        for (unsigned id = 1; id <= groupCount; ++id) {
            SCOPED_TRACE(id);
            auto const pictures = receiver.units.Of(id, 35);
            EXPECT_EQ(pictures.size(), 50);
            EXPECT_EQ(DecodedFrames(pictures), clip);
        }
    }
}

// The second group's table completes the map while the first group's units wait for their time.
TEST(Reception, KeepsThePacedUnitsOfAGroupWhenAnotherGroupComes)
{
    static std::vector<std::string> const clip = DecodedFrames(GeneratedClip());
    auto const list = [](unsigned group) {
        return Ip(Lls, LlsPayload(ServiceElement(group + 1, Mmtp), 7, static_cast<uint8_t>(group)));
    };
    Packets packets{list(0)};
    for (unsigned group : {0, 1}) {
        if (group == 1)
            packets.push_back(list(1));
        for (Bytes& packet : IpPackets(DestinationOf(group + 1), MmtpPackets(35, GeneratedSegments(), true))) {
            packets.push_back(std::move(packet));
            if (packets.size() % 20 == 0)
                packets.push_back(list(0));
        }
    }

    FakeClock clock;
    Receiver receiver;
    receiver.Receive(packets);
    EXPECT_TRUE(WaitFor([&] { return clock.Advance(10), receiver.units.Of(1, 35).size() >= 50; }));
    EXPECT_TRUE(WaitFor([&] { return clock.Advance(10), receiver.units.Of(2, 35).size() >= 50; }));
    for (unsigned id : {1, 2}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(DecodedFrames(receiver.units.Of(id, 35)), clip);
    }
}

TEST(Reception, CapturesEveryServiceOfEveryGroupOnASharedChannel)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    UdpSender const sender("10.0.0.1", "air", false);
    for (unsigned const groupCount : {2, 3}) {
        for (bool const haveEqualVersions : {true, false}) {
            SCOPED_TRACE(testing::Message() << groupCount << " groups, equal versions " << haveEqualVersions);
            SharedChannel const channel(groupCount, haveEqualVersions);
            Receiver receiver(std::make_shared<Atsc3RxIpPort>());
            receiver.container.ConfigureLlsAddress(Qen::CIpAddress("224.0.23.61"), 4938, "antenna");
            Collector<IpPacket> captured;
            receiver.processor->GetAtsc3RxPort()->SubscribeIpPacket(captured);

            // Each list opens its captures before anything is sent to them, and the services are known before their
            // media comes, which each capture delivers at its own pace.
            size_t count = 0;
            for (auto const& [to, payload] : channel.sent) {
                bool const isList = to.address == Lls.address;
                sender.Send(payload, isList ? 4938 : to.port, isList ? "224.0.23.61" : to.AddressText());
                ++count;
                if (count <= groupCount) {
                    ASSERT_TRUE(captured.WaitForCount(count));
                }
                if (count == channel.mediaStart) {
                    ASSERT_TRUE(receiver.maps.WaitForCount(1));
                }
            }
            ASSERT_TRUE(captured.WaitForCount(channel.sent.size()));
            ASSERT_TRUE(WaitFor([&] { return receiver.units.Count() >= 50 * groupCount; }));
            receiver.processor->GetAtsc3RxPort()->UnsubscribeIpPacket(captured);
            EXPECT_EQ(captured.Count(), channel.sent.size());
            channel.ExpectEveryPicture(receiver);
        }
    }
}

TEST(Reception, CapturesFromItsStartWhatTheRecordingGivesAtItsOwnPace)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    std::vector<std::pair<uint64_t, Bytes>> recording; // capture time in microseconds, IP packet
    {
        auto const file = CreatePluginProduct<NetFile>("pcap");
        ASSERT_TRUE(file->Open(CapturePath("atsc3-mmtp.pcap"), false, 0));
        for (EthFrame frame(ByteSlice(2000), 0); file->ReadFrame(frame); frame.SetData(ByteSlice(2000)))
            recording.emplace_back(frame.GetTimestamp(), ToBytes(frame.GetPayload()));
    }
    Packets packets;
    for (auto const& [time, ip] : recording)
        packets.push_back(ip);
    Receiver clean;
    clean.Receive(packets);

    Receiver receiver(std::make_shared<Atsc3RxIpPort>());
    receiver.container.ConfigureLlsAddress(Qen::CIpAddress("224.0.23.60"), 4937, "antenna");
    Collector<IpPacket> captured;
    receiver.processor->GetAtsc3RxPort()->SubscribeIpPacket(captured);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the captures are open
    UdpSender const sender("10.0.0.1", "air", false);
    auto const start = std::chrono::steady_clock::now();
    for (auto const& [time, ip] : recording) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(time - recording[0].first));
        size_t const udp = 4 * (ip[0] & 15);
        Destination const to{LoadBe32(&ip[16]), static_cast<uint16_t>(LoadBe16(&ip[udp + 2]))};
        sender.Send(ByteView(ip).subspan(udp + 8), to.port, to.AddressText());
    }
    ASSERT_TRUE(WaitFor([&] { return receiver.units.Count() >= clean.units.Count(); }));
    receiver.processor->GetAtsc3RxPort()->UnsubscribeIpPacket(captured);
    ExpectTheCleanUnits(clean.units, receiver.units);
}

/// An IP port whose captures are open on an interface that sees nothing, and whose frames the test hands it itself.
struct DrivenIpPort {
    /// Far later than anything the open captures may see, which they then take for the past.
    static constexpr uint64_t START_US = 1'000'000'000'000'000'000;

    DrivenIpPort()
    {
        port.SetLlsConfig("antenna", Qen::CIpAddress("224.0.23.60"), Lls.port);
        port.SubscribeIpPacket(delivered);
        port.Start();
    }

    static EthFrame Frame(Destination to, ByteView payload, uint64_t timeUs)
    {
        return EthFrame(ToSlice(Join({Be(2, {0, 0, 0, 0, 0, 0, 0x0800}), Ip(to, payload)})), START_US + timeUs);
    }

    void ReadList(uint64_t timeUs) { port.ReceveLlsFrame(Frame(Lls, LlsPayload(ServiceElement(1, Mmtp)), timeUs)); }

    /// The numbers that begin the datagrams handed on for the service, once the port has stopped.
    std::vector<uint64_t> Numbers(unsigned service = 1)
    {
        port.Stop();
        port.UnsubscribeIpPacket(delivered);
        std::vector<uint64_t> numbers;
        for (IpPacket const& packet : delivered.Items())
            if (UdpDatagram const datagram(packet.GetPayload()); datagram.GetDstPort() == DestinationOf(service).port)
                numbers.push_back(LoadBe32(datagram.GetPayload().data()));
        return numbers;
    }

    Atsc3RxIpPort port;
    Collector<IpPacket> delivered;
};

/// The early capture and a service's own capture, driven by hand: each may miss or be late with any frame while the
/// one takes over from the other, and every frame is still handed on once.
TEST(Reception, HandsOnEachFrameOnceWhileTheServiceCaptureTakesOver)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    DrivenIpPort driven;
    Atsc3RxIpPort& port = driven.port;
    auto const media = [](uint64_t i) { return DrivenIpPort::Frame(DestinationOf(1), Be(4, {i, i, i}), 1000 * i); };

    driven.ReadList(500);
    // The early capture misses frame 2 but hands on 3 before the service's capture gives 2 and 3; the service's
    // capture then goes on alone from the frame where the early capture comes to it.
    port.ReceiveEarlyFrame(media(1));
    port.ReceiveEthFrame(media(1));
    port.ReceiveEarlyFrame(media(3));
    port.ReceiveEthFrame(media(2));
    port.ReceiveEthFrame(media(3));
    port.ReceiveEarlyFrame(media(4));
    port.ReceiveEthFrame(media(4));
    port.ReceiveEthFrame(media(5));
    EXPECT_THAT(driven.Numbers(), ElementsAre(1, 3, 2, 4, 5));
}

/// The early capture misses frames while it is ahead of the service's capture, which gives them later: each is handed
/// on then, and what the early capture handed on between them is not handed on again.
TEST(Reception, HandsOnNothingTwiceWhenTheEarlyCaptureMissedFramesAheadOfTheServiceCapture)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    DrivenIpPort driven;
    Atsc3RxIpPort& port = driven.port;
    auto const media = [](uint64_t i) { return DrivenIpPort::Frame(DestinationOf(1), Be(4, {i, i, i}), 1000 * i); };

    driven.ReadList(500);
    for (uint64_t const i : {1, 3, 4, 6, 7}) // not 2 and 5
        port.ReceiveEarlyFrame(media(i));
    port.ReceiveEthFrame(media(1));
    port.ReceiveEthFrame(media(2));
    port.ReceiveEarlyFrame(media(8));
    for (uint64_t i = 3; i <= 9; ++i)
        port.ReceiveEthFrame(media(i));
    std::vector<uint64_t> numbers = driven.Numbers();
    std::ranges::sort(numbers);
    EXPECT_THAT(numbers, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
}

/// A service's capture that lags the early capture, by a little or by more frames than the port remembers handing on,
/// gives nothing twice: what it gives of those frames is known for a copy, however long after the list and whatever
/// lists come meanwhile, and it goes on alone from the first frame it gives ahead of the early capture.
TEST(Reception, HandsOnNothingTwiceFromAServiceCaptureThatLags)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    constexpr size_t FAR = 16384 + 100;
    for (size_t const lag : {size_t{6}, FAR}) {
        SCOPED_TRACE(lag);
        LogCapture const log;
        DrivenIpPort driven;
        Atsc3RxIpPort& port = driven.port;
        auto const media = [](uint64_t i) { return DrivenIpPort::Frame(DestinationOf(1), Be(4, {i, i}), 1000 * i); };
        driven.ReadList(500);
        uint64_t next = 1;
        for (; next <= lag + 4; ++next)
            port.ReceiveEarlyFrame(media(next));
        for (uint64_t i = 1; i <= 4; ++i)
            port.ReceiveEthFrame(media(i));
        // Lists come on, seconds after the one that added the service, while its capture is still behind
        driven.ReadList(1000 * next + 3'000'000);
        driven.ReadList(1000 * next + 6'000'000);
        for (uint64_t i = 5; i < next; ++i)
            port.ReceiveEthFrame(media(i));
        port.ReceiveEthFrame(media(next));
        port.ReceiveEarlyFrame(media(next));
        port.ReceiveEthFrame(media(next + 1));
        std::vector<uint64_t> expected(next + 1);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(driven.Numbers(), expected);
        EXPECT_EQ(log.Count("lags the early capture"), lag == FAR ? 1 : 0);
    }
}

/// A service that a later list adds gets what the early capture saw of it since that list, as the first list's do.
TEST(Reception, HandsOnWhatALaterListsServiceSentBeforeItsCaptureOpened)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    DrivenIpPort driven;
    Atsc3RxIpPort& port = driven.port;
    auto const media = [](unsigned service, uint64_t i) {
        return DrivenIpPort::Frame(DestinationOf(service), Be(4, {i, i, i}), 1'000'000 * service + 1000 * i);
    };

    driven.ReadList(500);
    port.ReceiveEarlyFrame(media(1, 0));
    port.ReceiveEthFrame(media(1, 0));
    // 2 s on, a list adds service 2, which sends before its capture opens; its capture then gives one frame that the
    // early capture missed and goes on alone from where the early capture comes to it.
    port.ReceveLlsFrame(
        DrivenIpPort::Frame(Lls, LlsPayload(ServiceElement(1, Mmtp) + ServiceElement(2, Mmtp), 1), 2'000'500));
    for (uint64_t i = 1; i <= 3; ++i)
        port.ReceiveEarlyFrame(media(2, i));
    port.ReceiveEthFrame(media(2, 3));
    port.ReceiveEthFrame(media(2, 4));
    port.ReceiveEarlyFrame(media(2, 4));
    port.ReceiveEthFrame(media(2, 5));
    EXPECT_THAT(driven.Numbers(2), ElementsAre(1, 2, 3, 4, 5));
}

/// The list's own capture may be late by several lists. A service that one list removes and the next adds again has its
/// capture replaced late: what the old one handed on meanwhile is not handed on again for the new one.
TEST(Reception, HandsOnNothingTwiceForAServiceThatListsReadLateRemoveAndAddAgain)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    DrivenIpPort driven;
    Atsc3RxIpPort& port = driven.port;
    auto const media = [](uint64_t i, uint64_t timeUs) {
        return DrivenIpPort::Frame(DestinationOf(2), Be(4, {i, i, i}), timeUs);
    };
    auto const list = [](std::string const& services, unsigned version, uint64_t timeUs) {
        return DrivenIpPort::Frame(Lls, LlsPayload(services, version), timeUs);
    };
    std::string const both = ServiceElement(1, Mmtp) + ServiceElement(2, Mmtp);

    port.ReceveLlsFrame(list(both, 1, 500));
    port.ReceiveEarlyFrame(media(1, 1000));
    port.ReceiveEthFrame(media(1, 1000));
    port.ReceiveEthFrame(media(2, 2000));
    port.ReceiveEarlyFrame(media(2, 2000)); // the service's capture goes on alone
    // A list removes the service and the next adds it again; the service sends on, and its old capture hands that on
    // before the lists are read.
    EthFrame const removing = list(ServiceElement(1, Mmtp), 2, 10'000);
    EthFrame const adding = list(both, 3, 20'000);
    port.ReceiveEarlyFrame(removing);
    port.ReceiveEarlyFrame(adding);
    for (uint64_t i = 3; i <= 5; ++i) {
        port.ReceiveEarlyFrame(media(i, 20'000 + 1000 * i));
        port.ReceiveEthFrame(media(i, 20'000 + 1000 * i));
    }
    port.ReceveLlsFrame(removing);
    port.ReceveLlsFrame(adding);
    port.ReceiveEthFrame(media(6, 26'000));
    port.ReceiveEarlyFrame(media(6, 26'000));
    port.ReceiveEthFrame(media(7, 27'000));
    EXPECT_THAT(driven.Numbers(2), ElementsAre(1, 2, 3, 4, 5, 6, 7));
}

/// Frames stamped in one microsecond, of which an old capture ended by a list read late handed on only the first: the
/// other is handed on once, from the early capture.
TEST(Reception, HandsOnAFrameStampedInTheMicrosecondOfTheLastThatAnOldCaptureHandedOn)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    DrivenIpPort driven;
    Atsc3RxIpPort& port = driven.port;
    auto const media = [](uint64_t i, uint64_t timeUs) {
        return DrivenIpPort::Frame(DestinationOf(2), Be(4, {i, i, i}), timeUs);
    };
    auto const list = [](std::string const& services, unsigned version, uint64_t timeUs) {
        return DrivenIpPort::Frame(Lls, LlsPayload(services, version), timeUs);
    };
    std::string const both = ServiceElement(1, Mmtp) + ServiceElement(2, Mmtp);

    port.ReceveLlsFrame(list(both, 1, 500));
    port.ReceiveEthFrame(media(1, 1000));
    port.ReceiveEarlyFrame(media(1, 1000)); // the service's capture goes on alone
    EthFrame const removing = list(ServiceElement(1, Mmtp), 2, 10'000);
    EthFrame const adding = list(both, 3, 20'000);
    port.ReceiveEarlyFrame(removing);
    port.ReceiveEarlyFrame(adding);
    // 2, 3 and 4 share a microsecond; the old capture hands on 2 and 3 before the lists are read, and never 4
    for (uint64_t const i : {2, 3, 4})
        port.ReceiveEarlyFrame(media(i, 25'000));
    port.ReceiveEthFrame(media(2, 25'000));
    port.ReceiveEthFrame(media(3, 25'000));
    port.ReceveLlsFrame(removing);
    port.ReceveLlsFrame(adding);
    port.ReceiveEthFrame(media(5, 26'000));
    port.ReceiveEarlyFrame(media(5, 26'000));
    port.ReceiveEthFrame(media(6, 27'000));
    EXPECT_THAT(driven.Numbers(2), ElementsAre(1, 2, 3, 4, 5, 6));
}

/// A sender that plays one recording in a loop sends the same datagrams again; a port started anew hands on what its
/// early capture gives after the list, however often the network sent those bytes before.
TEST(Reception, HandsOnAfterARestartWhatItHandedOnBefore)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    DrivenIpPort driven;
    Atsc3RxIpPort& port = driven.port;
    auto const media = [](uint64_t i, uint64_t timeUs) {
        return DrivenIpPort::Frame(DestinationOf(1), Be(4, {i, i}), timeUs);
    };

    for (uint64_t run = 0; run < 2; ++run) {
        uint64_t const start = 10'000'000 * run;
        driven.ReadList(start + 500);
        // The early capture gives 1 and 2 before the service's capture opens, which then goes on from 2.
        port.ReceiveEarlyFrame(media(1, start + 1000));
        port.ReceiveEarlyFrame(media(2, start + 2000));
        port.ReceiveEthFrame(media(2, start + 2000));
        port.ReceiveEthFrame(media(3, start + 3000));
        port.ReceiveEarlyFrame(media(3, start + 3000));
        if (run == 0) {
            port.Stop();
            port.Start();
        }
    }
    EXPECT_THAT(driven.Numbers(), ElementsAre(1, 2, 3, 1, 2, 3));
}

/// Seeded: the early capture ahead of the list or behind it, the service's capture opening at any frame after it, the
/// two interleaved at random, and the port stopped and started again at any moment: every frame that the service's
/// capture gave, and that the early capture gave after the list until it came to one of those, is handed on once, in
/// order.
TEST(Reception, HandsOnEachFrameOnceHoweverTheCapturesInterleaveAndThePortRestarts)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    // By hand: 210 seeds. Each restart takes the captures' time to stop.
    constexpr unsigned SEEDS = 8;
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        DrivenIpPort driven;
        Atsc3RxIpPort& port = driven.port;
        auto const media = [](uint64_t i) { return DrivenIpPort::Frame(DestinationOf(1), Be(4, {i, i}), 1000 * i); };
        std::vector<uint64_t> expected;
        uint64_t first = 0;
        for (unsigned run = 0; run < 3; ++run) {
            uint64_t const listAt = first + random() % 5;
            uint64_t const end = listAt + 5 + random() % 40;
            uint64_t const serviceFrom = listAt + random() % 10;
            uint64_t early = first;
            uint64_t service = serviceFrom;
            bool isListRead = false;
            bool isCaughtUp = false;
            std::set<uint64_t> handedOn;
            // Until the port stops, at any moment
            for (size_t steps = random() % (3 * (end - first)); steps > 0; --steps) {
                unsigned const step = random() % 3;
                if (step == 0 && early < end) {
                    isCaughtUp = isCaughtUp || (early >= serviceFrom && early < service);
                    if (!isCaughtUp && early >= listAt)
                        handedOn.insert(early);
                    port.ReceiveEarlyFrame(media(early++));
                } else if (step == 1 && !isListRead) {
                    driven.ReadList(1000 * listAt - 500);
                    isListRead = true;
                } else if (step == 2 && isListRead && service < end) {
                    handedOn.insert(service);
                    port.ReceiveEthFrame(media(service++));
                }
            }
            if (isListRead)
                expected.insert(expected.end(), handedOn.begin(), handedOn.end());
            port.Stop();
            port.Start();
            first = end + 1 + random() % 3;
        }
        EXPECT_THAT(driven.Numbers(), testing::ContainerEq(expected));
    }
}

/// Seeded: lists that add and remove any of three services, each read late by the list's capture; the early capture
/// and each service's capture late by any number of frames, a service's capture ended with what it had yet to give
/// when a list that removes it is read; the early capture missing frames; and the port stopped and started again at
/// any moment. No frame is handed on twice; and in a run that ends once every capture has caught up, and where the
/// early capture missed none, each service of the last list has every frame it sent since the list from which on it
/// was listed, in order.
TEST(Reception, HandsOnEachFrameOnceWhileListsChangeAndEveryCaptureIsLate)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    // By hand: 300 seeds. Each list that changes opens and ends captures, each restart stops them all.
    constexpr unsigned SEEDS = 10;
    constexpr size_t FRAMES = 400;
    constexpr unsigned SERVICES = 3;
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        DrivenIpPort driven;
        Atsc3RxIpPort& port = driven.port;
        struct Sent {
            EthFrame frame;
            unsigned service; // 0 for a list
            std::set<unsigned> listed{};
        };
        std::vector<Sent> wire;
        // Of the run: where each capture stands in what was sent, and the lists read
        size_t runStart = 0;
        size_t early = 0;
        size_t lists = 0;
        std::map<unsigned, size_t> services;
        std::vector<size_t> read;
        std::vector<std::vector<uint64_t>> whole; // what runs that caught up must have handed on, each in order
        uint8_t version = 0;
        unsigned restarts = 0;
        // From captures in step with the sender to those that fall behind
        unsigned const listPace = 1 + random() % 8;
        unsigned const earlyPace = 1 + random() % 2;
        // Of every third seed, the early capture misses a frame now and then while the services' captures lag it, so
        // that only a service's capture may give that frame, behind what the early capture handed on
        std::mt19937 misses(seed);
        bool const isEarlyLossy = seed % 3 == 0;

        auto const nextOf = [&](size_t from, unsigned service) {
            while (from < wire.size() && wire[from].service != service)
                ++from;
            return from;
        };
        auto const readList = [&] {
            lists = nextOf(lists, 0);
            if (lists == wire.size())
                return false;
            port.ReceveLlsFrame(wire[lists].frame);
            std::set<unsigned> const& listed = wire[lists].listed;
            std::erase_if(services, [&](auto const& capture) { return !listed.contains(capture.first); });
            for (unsigned const service : listed)
                services.try_emplace(service, wire.size()); // its capture sees what is sent from now on
            read.push_back(lists++);
            return true;
        };
        auto const giveService = [&](unsigned service) {
            auto const capture = services.find(service);
            if (capture == services.end())
                return false;
            capture->second = nextOf(capture->second, service);
            if (capture->second == wire.size())
                return false;
            port.ReceiveEthFrame(wire[capture->second++].frame);
            return true;
        };
        auto const giveEarly = [&] {
            if (early == wire.size())
                return false;
            if (!isEarlyLossy || misses() % 8 != 0)
                port.ReceiveEarlyFrame(wire[early].frame);
            ++early;
            return true;
        };
        auto const restart = [&] {
            port.Stop();
            port.Start();
            runStart = early = lists = wire.size();
            services.clear();
            read.clear();
        };

        while (wire.size() < FRAMES) {
            unsigned const step = random() % 20;
            if (step < 5) {
                uint64_t const time = 100 * wire.size();
                if (random() % 20 == 0) {
                    std::set<unsigned> listed;
                    std::string elements;
                    for (unsigned service = 1; service <= SERVICES; ++service)
                        if (random() % 3 != 0 && listed.insert(service).second)
                            elements += ServiceElement(service, Mmtp);
                    if (listed.empty())
                        continue;
                    wire.push_back({DrivenIpPort::Frame(Lls, LlsPayload(elements, ++version), time), 0, listed});
                } else {
                    unsigned const service = 1 + random() % SERVICES;
                    wire.push_back(
                        {DrivenIpPort::Frame(DestinationOf(service), Be(4, {wire.size(), service}), time), service});
                }
            } else if (step < 10) {
                if (random() % earlyPace == 0)
                    giveEarly();
            } else if (step < 12) {
                if (random() % listPace == 0)
                    readList();
            } else if (step < 19) {
                if (unsigned const service = 1 + random() % SERVICES; !isEarlyLossy || misses() % 4 == 0)
                    giveService(service); // behind the early capture
            } else if (random() % 40 == 0 && restarts < 2) {
                ++restarts;
                restart();
            }
        }
        // Every capture catches up
        for (bool isBehind = true; isBehind;) {
            isBehind = giveEarly();
            isBehind = readList() || isBehind;
            for (unsigned service = 1; service <= SERVICES; ++service)
                isBehind = giveService(service) || isBehind;
        }
        for (unsigned service = 1; service <= SERVICES && !read.empty(); ++service) {
            // The first of the last lists read that all give it
            auto since = read.end();
            while (since != read.begin() && wire[*std::prev(since)].listed.contains(service))
                --since;
            if (since == read.end())
                continue;
            std::vector<uint64_t>& numbers = whole.emplace_back();
            for (size_t i = std::max(*since, runStart); i < wire.size(); ++i)
                if (wire[i].service == service)
                    numbers.push_back(i);
        }

        port.Stop();
        port.UnsubscribeIpPacket(driven.delivered);
        std::map<uint64_t, unsigned> counts;
        std::vector<uint64_t> handedOn;
        for (IpPacket const& packet : driven.delivered.Items())
            if (UdpDatagram const datagram(packet.GetPayload()); datagram.GetDstPort() != Lls.port) {
                handedOn.push_back(LoadBe32(datagram.GetPayload().data()));
                ++counts[handedOn.back()];
            }
        for (auto const& [number, count] : counts)
            EXPECT_EQ(count, 1u) << "frame " << number;
        for (std::vector<uint64_t> const& numbers : whole) {
            if (isEarlyLossy) // what it missed before a service's capture opened is lost, and the rest may come late
                break;
            std::set<uint64_t> const wanted(numbers.begin(), numbers.end());
            std::vector<uint64_t> got;
            std::ranges::copy_if(handedOn, std::back_inserter(got), [&](uint64_t n) { return wanted.contains(n); });
            EXPECT_EQ(got, numbers);
        }
    }
}

/// While the first list is read, the early capture holds a bounded number of bytes: the oldest frames go, and what the
/// service's own capture gives of them comes after those held.
TEST(Reception, HoldsABoundedAmountWhileTheFirstListIsRead)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    DrivenIpPort driven;
    Atsc3RxIpPort& port = driven.port;
    constexpr size_t PAYLOAD_SIZE = 60'000;
    constexpr size_t HELD = Atsc3RxIpPort::MAX_HELD_BYTES / (14 + 28 + PAYLOAD_SIZE);
    constexpr size_t COUNT = HELD + 20;
    auto const media = [](uint64_t i) {
        Bytes payload(PAYLOAD_SIZE, static_cast<uint8_t>(i));
        StoreBe32(payload.data(), static_cast<uint32_t>(i));
        return DrivenIpPort::Frame(DestinationOf(1), payload, 1000 + 1000 * i);
    };

    // The early capture runs ahead of the list's own capture; then the service's capture gives everything.
    for (uint64_t i = 0; i < COUNT; ++i)
        port.ReceiveEarlyFrame(media(i));
    driven.ReadList(500);
    for (uint64_t i = 0; i < COUNT; ++i)
        port.ReceiveEthFrame(media(i));
    port.ReceiveEarlyFrame(media(COUNT));
    port.ReceiveEthFrame(media(COUNT));

    std::vector<uint64_t> expected;
    for (uint64_t i = COUNT - HELD; i < COUNT; ++i)
        expected.push_back(i);
    for (uint64_t i = 0; i < COUNT - HELD; ++i)
        expected.push_back(i);
    expected.push_back(COUNT);
    EXPECT_EQ(driven.Numbers(), expected);
}

/// Once the list is read, a service's capture holds a bounded number of bytes while the early capture is behind it:
/// beyond that, it hands them on at once, with a line, and goes on alone.
TEST(Reception, HoldsABoundedAmountWhileTheEarlyCaptureIsBehind)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    LogCapture const log;
    DrivenIpPort driven;
    Atsc3RxIpPort& port = driven.port;
    constexpr size_t PAYLOAD_SIZE = 60'000;
    constexpr size_t WAITING = Atsc3RxIpPort::MAX_WAITING_BYTES / (14 + 28 + PAYLOAD_SIZE);
    constexpr size_t COUNT = WAITING + 20;
    auto const media = [](uint64_t i) {
        Bytes payload(PAYLOAD_SIZE, static_cast<uint8_t>(i));
        StoreBe32(payload.data(), static_cast<uint32_t>(i));
        return DrivenIpPort::Frame(DestinationOf(1), payload, 1000 + 10 * i); // well within the wait for a frame
    };

    driven.ReadList(500);
    port.ReceiveEarlyFrame(media(0));
    for (uint64_t i = 0; i < COUNT; ++i)
        port.ReceiveEthFrame(media(i));
    EXPECT_EQ(driven.delivered.Count(), 1 + COUNT); // the list too
    EXPECT_EQ(log.Count("for the early capture: go on without it"), 1);

    std::vector<uint64_t> expected(COUNT);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(driven.Numbers(), expected);
}

/// Services send while lists of groups change; a subscriber before the test's may stall the captures' threads, for the
/// given milliseconds once so many datagrams have been handed on: every datagram is captured once.
void CaptureEveryServiceWhileTheListsOfGroupsChange(std::map<size_t, unsigned> const& stalls)
{
    UdpSender const sender("10.0.0.1", "air", false);
    Receiver receiver(std::make_shared<Atsc3RxIpPort>());
    receiver.container.ConfigureLlsAddress(Qen::CIpAddress("224.0.23.61"), 4938, "antenna");
    std::atomic<size_t> count = 0;
    Atsc3RxPort::IpPacketListener const staller = [&](IpPacket const&) {
        if (auto const stall = stalls.find(count++); stall != stalls.end())
            std::this_thread::sleep_for(std::chrono::milliseconds(stall->second));
    };
    Collector<IpPacket> captured;
    receiver.processor->GetAtsc3RxPort()->SubscribeIpPacket(staller);
    receiver.processor->GetAtsc3RxPort()->SubscribeIpPacket(captured);
    sender.Send(LlsPayload(ServiceElement(1, Route), 7, 0), 4938, "224.0.23.61");
    ASSERT_TRUE(captured.WaitForCount(1));

    // Service 1 sends on while a second group comes, changes its list twice and is joined by a third. The service that
    // each list adds sends at once, before its own capture is open.
    std::vector<std::pair<unsigned, Bytes>> const lists = {{2, LlsPayload(ServiceElement(2, Mmtp), 7, 1)},
                                                           {3, LlsPayload(ServiceElement(3, Mmtp), 8, 1)},
                                                           {4, LlsPayload(ServiceElement(4, Route), 7, 2)}};
    constexpr size_t DATAGRAMS = 400;
    constexpr size_t ADDED = 20;
    for (size_t i = 0; i < DATAGRAMS; ++i) {
        sender.Send(Be(4, {i, i, i, i, i}), DestinationOf(1).port, DestinationOf(1).AddressText());
        if (i % 100 != 50)
            continue;
        auto const& [service, list] = lists[i / 100 % lists.size()];
        sender.Send(list, 4938, "224.0.23.61");
        for (size_t j = 0; j < ADDED; ++j)
            sender.Send(Be(4, {i, j, j, j, j, j}), DestinationOf(service).port, DestinationOf(service).AddressText());
    }
    size_t const total = 1 + DATAGRAMS + 4 * (1 + ADDED);
    EXPECT_TRUE(captured.WaitForCount(total));
    receiver.processor->GetAtsc3RxPort()->UnsubscribeIpPacket(captured);
    receiver.processor->GetAtsc3RxPort()->UnsubscribeIpPacket(staller);
    std::set<Bytes> media;
    std::set<Bytes> added;
    for (IpPacket const& packet : captured.Items()) {
        UdpDatagram const datagram(packet.GetPayload());
        if (datagram.GetPayload().size() == 20)
            media.insert(ToBytes(ByteView(datagram.GetPayload())));
        else if (datagram.GetPayload().size() == 24)
            added.insert(ToBytes(ByteView(datagram.GetPayload())));
    }
    EXPECT_EQ(media.size(), DATAGRAMS);
    EXPECT_EQ(added.size(), 4 * ADDED);
    EXPECT_EQ(captured.Count(), total);
}

TEST(Reception, CapturesEveryServiceWhileTheListsOfGroupsChange)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    CaptureEveryServiceWhileTheListsOfGroupsChange({});
}

/// Seeded: a subscriber stalls the captures' threads for 50 to 2,000 ms, twice, at any datagram.
TEST(Reception, CapturesEveryServiceOnceWhileASubscriberStalls)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    // By hand: 24 seeds
    constexpr unsigned SEEDS = 2;
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        std::mt19937 random(seed);
        std::map<size_t, unsigned> stalls;
        for (size_t i = 0; i < 2; ++i)
            stalls.emplace(random() % 485, std::array{50u, 300u, 2000u}[random() % 3]);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", stalls " << testing::PrintToString(stalls));
        CaptureEveryServiceWhileTheListsOfGroupsChange(stalls);
    }
}

/// A list may name a service that has no signalling on the air (one reached over broadband), or a destination of
/// another service in other digits: neither gets a capture of its own beside the one of the destination, and each
/// datagram is handed on once.
TEST(Reception, CapturesEachDestinationOnceHoweverTheListNamesIt)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    Destination const to = DestinationOf(1);
    std::string const elsewhere = "<Service serviceId=\"2\" shortServiceName=\"Service 2\" serviceCategory=\"1\">"
                                  "<SvcInetUrl urlType=\"1\" url=\"https://example.com/2\"/></Service>";
    std::string const spelled = "<Service serviceId=\"3\" shortServiceName=\"Service 3\" serviceCategory=\"1\">"
                                "<BroadcastSvcSignaling slsProtocol=\"1\" slsDestinationIpAddress=\"" +
                                to.AddressText() + "\" slsDestinationUdpPort=\"0" + std::to_string(to.port) +
                                "\"/></Service>";
    for (std::string const& other : {elsewhere, spelled}) {
        SCOPED_TRACE(other);
        UdpSender const sender("10.0.0.1", "air", false);
        Receiver receiver(std::make_shared<Atsc3RxIpPort>());
        receiver.container.ConfigureLlsAddress(Qen::CIpAddress("224.0.23.61"), 4938, "antenna");
        Collector<IpPacket> captured;
        receiver.processor->GetAtsc3RxPort()->SubscribeIpPacket(captured);
        // The list is handed on once every capture that it asks for is open
        sender.Send(LlsPayload(ServiceElement(1, Route) + other), 4938, "224.0.23.61");
        ASSERT_TRUE(captured.WaitForCount(1));
        constexpr uint64_t DATAGRAMS = 50;
        for (uint64_t i = 1; i <= DATAGRAMS; ++i) {
            sender.Send(Be(4, {i}), to.port, to.AddressText());
            ASSERT_TRUE(WaitFor([&] { return captured.Count() > i; }));
        }
        receiver.processor->GetAtsc3RxPort()->UnsubscribeIpPacket(captured);
        std::vector<uint64_t> numbers;
        for (IpPacket const& packet : captured.Items())
            if (UdpDatagram const datagram(packet.GetPayload()); datagram.GetDstPort() == to.port)
                numbers.push_back(LoadBe32(datagram.GetPayload().data()));
        std::vector<uint64_t> expected(DATAGRAMS);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(numbers, expected);
    }
}

/// A list that names the signalling's own destination for a service gets that service no capture, which would hand on
/// every list a second time.
TEST(Reception, CapturesTheListsOnceWhenAServiceNamesTheirDestination)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("air", "10.0.0.1/24", "antenna", "");
    LogCapture const log;
    std::string const hostile = "<Service serviceId=\"2\" shortServiceName=\"Service 2\" serviceCategory=\"1\">"
                                "<BroadcastSvcSignaling slsProtocol=\"1\" slsDestinationIpAddress=\"224.0.23.61\" "
                                "slsDestinationUdpPort=\"4938\"/></Service>";
    UdpSender const sender("10.0.0.1", "air", false);
    auto const port = std::make_shared<Atsc3RxIpPort>();
    Receiver receiver(port);
    receiver.container.ConfigureLlsAddress(Qen::CIpAddress("224.0.23.61"), 4938, "antenna");
    Collector<IpPacket> captured;
    port->SubscribeIpPacket(captured);
    constexpr size_t LISTS = 20;
    for (size_t i = 1; i <= LISTS; ++i) {
        sender.Send(LlsPayload(ServiceElement(1, Route) + hostile), 4938, "224.0.23.61");
        ASSERT_TRUE(captured.WaitForCount(i));
    }
    port->Stop();
    port->UnsubscribeIpPacket(captured);
    EXPECT_EQ(captured.Count(), LISTS);
    EXPECT_EQ(log.Count("the signalling's own destination"), 1);
}

TEST(Reception, ExpectsAGroupFromEachPipeWithSignalling)
{
    auto const tuner = std::make_shared<FakeRfPort>();
    tuner->statistics.plpHasLls = {{0, true}, {1, false}, {2, true}};
    {
        Receiver receiver(tuner);
        Bytes const first = Ip(Lls, LlsPayload(ServiceElement(1, Mmtp), 0, 0));
        receiver.Receive({first, Ip(Lls, LlsPayload(ServiceElement(2, Mmtp), 0, 1)), first});
        for (unsigned const id : {1, 2})
            receiver.Receive(IpPackets(DestinationOf(id), MmtpPackets(5, {})));
        EXPECT_THAT(receiver.maps.Items(), ElementsAre(ElementsAre(Key(1), Key(2))));
    }
    EXPECT_TRUE(tuner->listeners.IsEmpty());
}

TEST(Reception, GivesFragmentsOfOneStreamWhileItRunsAndSurvivesCutPackets)
{
    Packets const sound = IpPackets(DestinationOf(1), LctPackets(5, MakeSegment(AacInit(), {{1, 2}}, 9).Whole()));
    LogCapture const log;
    Collector<uint32_t> rates;
    MediaContainer::FragmentListener const listener = [&](Fragment const& fragment) {
        rates.Put(dynamic_cast<AacFragment const&>(fragment).GetAudioCodecInfo().sampleRate);
    };
    Receiver receiver;
    receiver.container.SubscribeFragment(1, 5, listener);
    receiver.container.SubscribeFragment(1, 6, listener);
    receiver.Receive(Broadcast(1, Route, RoutePackets(5, {})));

    Packets cut;
    for (size_t size = 0; size <= sound[0].size(); ++size)
        cut.emplace_back(sound[0].begin(), sound[0].begin() + size);
    receiver.Receive(cut);
    receiver.container.Stop();
    receiver.Receive(sound);
    EXPECT_THAT(rates.Items(), ElementsAre(48000));
    EXPECT_EQ(log.Count("Zero data in payload"), 1);

    receiver.container.UnsubscribeFragment(1, 5, listener);
    receiver.container.UnsubscribeFragment(1, 5, listener);
    EXPECT_EQ(log.Count("Atsc3Container: Unsubscribe from missing delegate"), 1);
}

TEST(Reception, IsDoneWithAListenerThatHasBeenUnsubscribed)
{
    Packets const packets = RoutePackets(5, {MakeSegment(AacInit(), {{1}}, 9)});
    for (bool const wantsFragments : {false, true}) {
        std::atomic<bool> hasBegun = false;
        std::atomic<bool> hasEnded = false;
        auto const dawdle = [&](auto const&...) {
            hasBegun = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            hasEnded = true;
        };
        MediaContainer::FragmentListener const fragmentListener = dawdle;
        MediaContainer::AuListener const unitListener = dawdle;
        Receiver receiver;
        Atsc3Container& container = receiver.container;

        wantsFragments ? container.SubscribeFragment(1, 5, fragmentListener)
                       : container.SubscribeAccessUnit(unitListener);
        for (auto const& packet : Broadcast(1, Route, packets))
            receiver.processor->HandleIpPacket(IpPacket(ToSlice(packet)));
        ASSERT_TRUE(WaitFor([&] { return hasBegun.load(); }));
        wantsFragments ? container.UnsubscribeFragment(1, 5, fragmentListener)
                       : container.UnsubscribeAccessUnit(unitListener);
        EXPECT_TRUE(hasEnded) << wantsFragments;
    }
}

TEST(Reception, QueuesOnlyForAListenerAndLosesWhatDoesNotFit)
{
    LogCapture const log;
    Units units;
    std::promise<void> release;
    std::atomic<bool> isHeld = false;
    Atsc3Processor processor(nullptr, false);
    processor.SubscribeProgramMap([&, released = release.get_future().share()](ProgramMap const& programs) {
        if ((isHeld = !programs.empty()))
            released.wait();
    });
    IpPacket const filler(ToSlice(Ip(DestinationOf(2), Bytes(8))));
    processor.Start();
    processor.Start();
    processor.Stop();
    processor.HandleIpPacket(filler);
    EXPECT_EQ(processor.GetConnectionStatus(), Atsc3Processor::ConnectionStatus_e::NoInput);

    processor.SubscribeAccessUnit(units.Listener());
    for (auto const& packet : Broadcast(1, Mmtp, MmtpPackets(5, {})))
        processor.HandleIpPacket(IpPacket(ToSlice(packet)));
    EXPECT_TRUE(WaitFor([&] { return isHeld.load(); }));
    for (size_t i = 0; i < Atsc3Processor::RX_QUEUE_SIZE + 3; ++i)
        processor.HandleIpPacket(filler);
    EXPECT_EQ(log.Count("Atsc3 receive buffer is overflow"), 1) << "the other two are held back for a second";
    EXPECT_EQ(processor.GetConnectionStatus(), Atsc3Processor::ConnectionStatus_e::Connected);
    release.set_value();
}

TEST(Products, OfferTheirOperationsWhereModulesAndPluginsHaveThem)
{
    std::pair<size_t, size_t> const places[] = {
        {PlaceOf(&Atsc3RxRfPort::Start), 2},
        {PlaceOf(&Atsc3RxRfPort::UnsubscribeIpPacket), 7},
        {PlaceOf(&Atsc3RxRfPort::GetStatistics), 11},
        {PlaceOf(&Atsc3Decryptor::Provision), 2},
        {PlaceOf(&Atsc3Decryptor::IsProvisioned), 3},
        {PlaceOf(&Atsc3Decryptor::OpenSession), 5},
        {PlaceOf(&Atsc3Decryptor::RequestLicense), 6},
        {PlaceOf(&Atsc3Decryptor::Decrypt), 7},
        {PlaceOf(&Atsc3Decryptor::CloseSession), 8},
        {PlaceOf(&Atsc3Decryptor::Initialize), 11},
        {PlaceOf(&Atsc3Decryptor::SetCertServerUrl), 12},
        {PlaceOf(&Atsc3Decryptor::SetCertPassword), 14},
        {PlaceOf(&Atsc3Decryptor::GetRemainingLicenseTime), 15},
        {PlaceOf(&Atsc3Decryptor::SubscribeStatus), 16},
        {PlaceOf(&Atsc3Decryptor::UnsubscribeStatus), 17},
        {PlaceOf(&Atsc3Decryptor::SetClientInfo), 18},
        {PlaceOf(&TextCompressor::Decompress), 2},
    };
    for (size_t i = 0; i < std::size(places); ++i)
        EXPECT_EQ(places[i].first, places[i].second) << i;
}

} // namespace
} // namespace Vyr::Test::Atsc3

namespace Vyr::Test::Atsc3 {
namespace {

/// Writes the checksum of the UDP datagram of an IPv4 packet, as RFC 768 computes it, apart from the library.
void SetUdpChecksum(Bytes& ip)
{
    size_t const udp = 4 * (ip[0] & 15);
    size_t const length = size_t{ip[udp + 4]} << 8 | ip[udp + 5];
    ip[udp + 6] = ip[udp + 7] = 0;
    uint64_t sum = 17 + length;
    auto const add = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i += 2)
            sum += unsigned{ip[i]} << 8 | (i + 1 < to ? ip[i + 1] : 0);
    };
    add(12, 20);
    add(udp, udp + length);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t const checksum = sum == 0xFFFF ? 0xFFFF : static_cast<uint16_t>(~sum);
    ip[udp + 6] = static_cast<unsigned char>(checksum >> 8);
    ip[udp + 7] = static_cast<unsigned char>(checksum);
}

/// How the ROUTE recording is sent.
struct RouteSending {
    /// Each initialisation segment in an object of this number, or in one numbered in turn for 0.
    uint32_t initToi = 0;
    /// The first piece of an initialisation segment comes again after the first piece of a media segment: its own,
    /// or that of the stream's segment before; or the first piece of the media segment before comes again between
    /// the initialisation and media segments.
    enum class Copy_e { None, Own, Earlier, EarlierMedia } initCopy = Copy_e::None;
    /// The first piece of another stream's media segment comes, relabelled as an object of this stream, before or
    /// after the first piece of the media segment.
    enum class Stray_e { None, Before, After } stray = Stray_e::None;
    /// How the packets give the length of their object.
    ObjectLength_e length = ObjectLength_e::None;
    /// The number of the first object; the sender restarts before the second segments and numbers them from this
    /// many below where it stood.
    uint32_t firstToi = 1;
    uint32_t restartBack = 0;
};

/// The two segments of each stream of the ROUTE recording, behind their initialisation segments, as a broadcast of
/// service 5004 sends them.
Packets RouteRecording(RouteSending const sending = {})
{
    auto const read = [](std::string const& name) { return ReadFile(CapturePath("atsc3-route/" + name)); };
    Packets packets = RoutePackets(0, {}, ToText(read("sls.txt")));
    uint32_t toi = sending.firstToi;
    std::map<unsigned, Bytes> earlierInits;
    std::map<unsigned, Bytes> earlierMedia;
    Bytes otherMedia;
    for (std::string const number : {"796069160", "796069161"}) {
        if (number.ends_with('1'))
            toi -= sending.restartBack;
        for (auto const& [tsi, name] : {std::pair(100u, "video-"), {200u, "a0-a02_2-"}, {201u, "a1-a13_3-"}}) {
            bool const isVideo = tsi == 100;
            std::string const prefix = name;
            uint32_t const initToi = sending.initToi != 0 ? sending.initToi : toi++;
            Packets const init =
                LctPackets(tsi, read(prefix + (isVideo ? "init.mp4v" : "init.mp4")), 1400, initToi, sending.length);
            Packets media =
                LctPackets(tsi, read(prefix + number + (isVideo ? ".mp4v" : ".m4s")), 1400, toi++, sending.length);
            Bytes const earlier = std::exchange(earlierInits[tsi], init.front());
            if (sending.initCopy == RouteSending::Copy_e::Own)
                media.insert(media.begin() + 1, init.front());
            if (sending.initCopy == RouteSending::Copy_e::Earlier && !earlier.empty())
                media.insert(media.begin() + 1, earlier);
            Bytes const earlierStart = std::exchange(earlierMedia[tsi], media.front());
            if (sending.initCopy == RouteSending::Copy_e::EarlierMedia && !earlierStart.empty())
                media.insert(media.begin(), earlierStart);
            if (sending.stray != RouteSending::Stray_e::None && !otherMedia.empty())
                media.insert(media.begin() + (sending.stray == RouteSending::Stray_e::After ? 1 : 0),
                             LctPackets(tsi, otherMedia, 1400, 77, sending.length).front());
            otherMedia = read(prefix + number + (isVideo ? ".mp4v" : ".m4s"));
            Extend(packets, init);
            Extend(packets, media);
        }
    }
    return Broadcast(5004, Route, packets);
}

/// A copy of an initialisation segment amid its media segment, initialisation segments that all come in one object,
/// as a carousel sends them, and a stray first piece of another object, which comes before the media segment's own
/// where the packets give their objects' lengths: the units of the recording.
TEST(OnAir, RouteCopiesAndReusedObjectsGiveEveryUnit)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    Receiver clean;
    clean.Receive(RouteRecording());
    ASSERT_GT(clean.units.Count(), 400);
    using enum RouteSending::Copy_e;
    using ObjectLength_e::Tol24, ObjectLength_e::Tol48, ObjectLength_e::Fti;
    using RouteSending::Stray_e::After, RouteSending::Stray_e::Before;
    for (RouteSending const sending :
         {RouteSending{.initCopy = Own}, RouteSending{.initCopy = Earlier}, RouteSending{.initToi = 1'000'000},
          RouteSending{.initToi = 1'000'000, .initCopy = Own}, RouteSending{.initToi = 1'000'000, .initCopy = Earlier},
          RouteSending{.initCopy = EarlierMedia}, RouteSending{.stray = After},
          RouteSending{.stray = After, .length = Tol48}, RouteSending{.stray = Before, .length = Tol24},
          RouteSending{.stray = Before, .length = Tol48}, RouteSending{.stray = Before, .length = Fti},
          RouteSending{.initToi = 1'000'000, .initCopy = Own, .stray = Before, .length = Fti}}) {
        SCOPED_TRACE(testing::Message() << "init object " << sending.initToi << ", copy "
                                        << static_cast<int>(sending.initCopy) << ", stray "
                                        << static_cast<int>(sending.stray) << ", length "
                                        << static_cast<int>(sending.length));
        Receiver receiver;
        receiver.Receive(RouteRecording(sending));
        ExpectTheCleanUnits(clean.units, receiver.units);
    }
}

/// A sender that restarts between segments numbers its objects again from 1 to 7 below where it stood, or from far
/// below, so that the numbers of objects it sent come again with other bytes: the units of the recording.
TEST(OnAir, RouteObjectsNumberedAgainAfterARestartGiveEveryUnit)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    Receiver clean;
    clean.Receive(RouteRecording());
    using enum ObjectLength_e;
    for (ObjectLength_e const length : {None, Tol48})
        for (uint32_t const initToi : {0u, 1'000'000u})
            for (auto const& [firstToi, back] :
                 {std::pair(1u, 1u), {1u, 2u}, {1u, 3u}, {1u, 5u}, {1u, 6u}, {1u, 7u}, {100'000u, 100'000u}}) {
                SCOPED_TRACE(testing::Message() << "length " << static_cast<int>(length) << ", init object " << initToi
                                                << ", first " << firstToi << ", back " << back);
                Receiver receiver;
                receiver.Receive(
                    RouteRecording({.initToi = initToi, .length = length, .firstToi = firstToi, .restartBack = back}));
                ExpectTheCleanUnits(clean.units, receiver.units);
            }
}

/// The media packets of a recording: MPU packets of MMTP, and of ROUTE all but the service list.
std::vector<size_t> MediaPackets(Packets const& packets, bool isMmtp)
{
    std::vector<size_t> media;
    for (size_t i = 0; i < packets.size(); ++i) {
        auto const at = isMmtp ? FindMmtp(packets[i]) : std::nullopt;
        if (isMmtp ? at && at->type == 0 : LoadBe32(&packets[i][16]) != Lls.address)
            media.push_back(i);
    }
    return media;
}

/// The recording as A/331 allows it to be sent out of order: each MPU's movie fragment metadata after its media
/// fragment units, just before what follows them on its packet id.
Packets WithMovieFragmentsLast(Packets const& packets)
{
    Packets result;
    std::map<std::pair<uint8_t, unsigned>, Packets> held;
    for (Bytes const& ip : packets) {
        auto const at = FindMmtp(ip);
        if (at && at->type == 0) {
            std::pair const stream(ip[19], at->packetId);
            if (at->fragmentType == 1) {
                held[stream].push_back(ip);
                continue;
            }
            if (at->fragmentType == 0)
                Extend(result, std::exchange(held[stream], {}));
        }
        result.push_back(ip);
    }
    for (auto const& [stream, fragments] : held)
        Extend(result, fragments);
    return result;
}

/// Feeds the packets as a broadcast sends them, in the 3 s of the recording, and lets the pacer release it all.
void ReceivePaced(Receiver& receiver, FakeClock& clock, Packets const& packets, size_t expected)
{
    constexpr size_t BATCH = 100;
    for (size_t i = 0; i < packets.size(); i += BATCH) {
        receiver.Receive(Packets(packets.begin() + static_cast<ptrdiff_t>(i),
                                 packets.begin() + static_cast<ptrdiff_t>(std::min(i + BATCH, packets.size()))));
        clock.Advance(3000 * BATCH / packets.size());
    }
    EXPECT_TRUE(WaitFor([&] { return clock.Advance(10), receiver.units.Count() >= expected; }));
}

/// An impairment of the kinds that reach ATSC 3.0, drawn from a seed, and what it may cost.
struct Impairment {
    enum class Cost_e {
        None,   ///< the clean units
        AsLost, ///< the units of the recording without the packets `lost`
        Tail,   ///< of each stream, a run of the clean units that goes on to its end
        Within, ///< the units of the recording without the packets `lost`, in their order, among others
        Some,   ///< of each stream, clean units in their order, each once
    };

    std::string name;
    Packets packets;
    Cost_e cost = Cost_e::None;
    std::set<size_t> lost{};
    /// The units come paced, with their presentation times only.
    bool isPaced = false;
};

/// Where the object data of a ROUTE packet begins.
size_t LctDataStart(Bytes const& ip)
{
    size_t const lct = 4 * (ip[0] & 15) + 8;
    return lct + 4 * size_t{ip[lct + 2]} + 4;
}

/// The first piece of a ROUTE media object, which does not begin with an ftyp box.
bool IsFirstMediaPiece(Bytes const& ip)
{
    size_t const data = LctDataStart(ip);
    return LoadBe32(&ip[data - 4]) == 0 && ip.size() >= data + 8 &&
           ToText(Bytes(&ip[data + 4], &ip[data + 8])) != "ftyp";
}

/// The recording with only the first piece of the first media object of each of the given sessions, and the clean
/// units that it should give: all but those of the objects cut, which give those that lie whole in their first piece.
struct FirstPiecesOnly {
    FirstPiecesOnly(Packets const& recording, Units const& clean, std::set<uint32_t> const& sessions)
    {
        std::map<uint32_t, uint32_t> cut; // by session, the object
        Bytes first;
        Bytes objects;
        for (Bytes const& ip : recording) {
            size_t const lct = 4 * (ip[0] & 15) + 8;
            uint32_t const tsi = LoadBe32(&ip[lct + 8]);
            uint32_t const toi = LoadBe32(&ip[lct + 12]);
            bool const isOfSession = LoadBe16(&ip[lct - 6]) != Lls.port && sessions.contains(tsi);
            if (isOfSession && !cut.contains(tsi) && IsFirstMediaPiece(ip))
                cut[tsi] = toi;
            if (!isOfSession || !cut.contains(tsi) || cut[tsi] != toi) {
                sent.push_back(ip);
                continue;
            }
            ByteView const data = ByteView(ip).subspan(LctDataStart(ip));
            objects.insert(objects.end(), data.begin(), data.end());
            if (LoadBe32(&ip[LctDataStart(ip) - 4]) == 0) {
                first.insert(first.end(), data.begin(), data.end());
                sent.push_back(ip);
            }
        }
        auto const lies = [](Bytes const& unit, Bytes const& in) { // behind the AC-4 sync header it got
            size_t const header =
                unit.size() > 7 && LoadBe16(unit.data()) == 0xAC40 ? LoadBe16(unit.data() + 2) == 0xFFFF ? 7 : 4 : 0;
            return memmem(in.data(), in.size(), unit.data() + header, unit.size() - header) != nullptr;
        };
        for (Unit const& unit : clean.Items()) {
            bool const isCut = lies(unit.data, objects);
            inFirst += isCut && lies(unit.data, first);
            if (!isCut || lies(unit.data, first))
                expected.Put(unit);
        }
    }

    Packets sent;
    Units expected;
    size_t inFirst = 0;
};

/// Of each stream, a media object of which only the first piece came, where the packets give their objects' lengths:
/// the next segment begins with no other object between, which tells that piece for the media's own, so the samples
/// that lie whole in it come, with their times.
TEST(OnAir, RouteMediaObjectOfWhichOnlyTheFirstPieceCameGivesTheSamplesInIt)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    using enum ObjectLength_e;
    for (auto const& [initToi, length] : {std::pair(0u, Tol48), {1'000'000u, Fti}, {0u, Tol24}}) {
        Packets const recording = RouteRecording({.initToi = initToi, .length = length});
        Receiver clean;
        clean.Receive(recording);
        for (uint32_t const tsi : {200u, 201u}) { // the sounds, whose units are the samples as they stand
            SCOPED_TRACE(testing::Message() << "init object " << initToi << ", length " << static_cast<int>(length)
                                            << ", session " << tsi);
            FirstPiecesOnly const cut(recording, clean.units, {tsi});
            ASSERT_LT(cut.expected.Count(), clean.units.Count());
            EXPECT_GT(cut.inFirst, 0u);
            Receiver receiver;
            receiver.Receive(cut.sent);
            ExpectTheCleanUnits(cut.expected, receiver.units);
        }
    }
}

/// Where the packets give their objects' lengths, the first piece of a media segment comes again, 1 to 4 segments
/// later, amid a segment whose own media is lost whole: it is a copy, and no media of that segment.
TEST(Loss, RouteFirstPieceOfAnEarlierMediaIsNoMediaOfASegmentThatLostItsOwn)
{
    std::vector<Segment> segments;
    for (uint64_t i = 0; i < 6; ++i)
        segments.push_back(MakeSegment(AacInit(48'000 * (i + 1)), // init segments of other bytes, which begin anew
                                       {Bytes(10, 1 + 3 * i), Bytes(10, 2 + 3 * i), Bytes(10, 3 + 3 * i)}, 90'000 * i));
    size_t const piece = segments[0].fragment.size() + 10; // holds the first sample whole
    constexpr size_t LOST = 4;
    auto const send = [&](size_t back) {
        Packets packets = RoutePackets(5, {});
        uint32_t toi = 1;
        std::vector<Bytes> starts;
        for (size_t i = 0; i < segments.size(); ++i) {
            Extend(packets, LctPackets(5, segments[i].init, piece, toi++, ObjectLength_e::Tol48));
            Packets const media = LctPackets(5, segments[i].Media(), piece, toi++, ObjectLength_e::Tol48);
            if (i == LOST && back != 0)
                packets.push_back(starts[i - back]);
            if (i != LOST)
                Extend(packets, media);
            starts.push_back(media.front());
        }
        Receiver receiver;
        receiver.Receive(Broadcast(1, Route, packets));
        return receiver.units.Items();
    };
    auto const samples = [](std::vector<Unit> const& units) {
        std::vector<std::pair<Bytes, uint64_t>> data;
        for (Unit const& unit : units)
            data.emplace_back(unit.data, unit.pts.GetValue());
        return data;
    };
    std::vector<Unit> const witness = send(0);
    ASSERT_THAT(witness, SizeIs(15));
    for (size_t const back : {1, 2, 4}) {
        SCOPED_TRACE(back);
        EXPECT_EQ(samples(send(back)), samples(witness));
    }
}

/// `givesLengths`: the ROUTE packets give the lengths of their objects.
Impairment Impair(Packets const& packets, bool isMmtp, unsigned seed, bool givesLengths = false)
{
    std::mt19937 random(seed);
    std::vector<size_t> const media = MediaPackets(packets, isMmtp);
    auto const pick = [&] { return media[random() % media.size()]; };
    Impairment result{.packets = packets};
    Packets& sent = result.packets;
    switch (seed % 8 == 7 && !isMmtp ? 0 : seed % 8) {
    case 7:   // movie fragments after their samples, and copies amid them
    case 0: { // copies, at once and up to 30 later, of every kind of piece
        result.name = "copies";
        // Of ROUTE, every fourth copy is of an object's first piece, which may begin a segment
        std::vector<size_t> firsts;
        std::ranges::copy_if(media, std::back_inserter(firsts), [&](size_t i) {
            return !isMmtp && LoadBe32(&packets[i][4 * (packets[i][0] & 15) + 8 + 16]) == 0;
        });
        std::multimap<size_t, size_t> copies; // at, of
        for (size_t i = 0; i < 40; ++i) {
            size_t const of = i % 4 == 0 && !firsts.empty() ? firsts[random() % firsts.size()] : pick();
            copies.emplace(std::min(packets.size() - 1, of + random() % 31), of);
        }
        sent.clear();
        for (size_t i = 0; i < packets.size(); ++i) {
            sent.push_back(packets[i]);
            auto const [first, last] = copies.equal_range(i);
            for (auto copy = first; copy != last; ++copy)
                sent.push_back(packets[copy->second]);
        }
        if (isMmtp && seed % 8 == 7) {
            result.name = "out of order, with copies";
            result.isPaced = true;
            sent = WithMovieFragmentsLast(sent);
        }
        break;
    }
    case 1: { // displacement by 1 to 20, and a late run
        result.name = "order";
        result.cost = Impairment::Cost_e::Some;
        for (size_t i = 0; i < 20; ++i) {
            size_t const from = pick();
            size_t const to = std::min(sent.size() - 1, from + 1 + random() % 20);
            std::rotate(sent.begin() + static_cast<ptrdiff_t>(from), sent.begin() + static_cast<ptrdiff_t>(from) + 1,
                        sent.begin() + static_cast<ptrdiff_t>(to) + 1);
        }
        break;
    }
    case 2: { // loss: single packets and runs, up to a counter's period
        result.name = "loss";
        for (size_t i = 0; i < 8; ++i) {
            size_t const start = pick();
            size_t const length = std::array<size_t, 6>{1, 1, 5, 16, 32, 40}[random() % 6];
            for (size_t j = start; j < std::min(packets.size(), start + length); ++j)
                result.lost.insert(j);
        }
        sent = WithoutLosses(packets, result.lost);
        result.cost = Impairment::Cost_e::Some;
        break;
    }
    case 3: { // strays: pieces of other packet ids, sessions and objects, alone and in runs
        result.name = "strays";
        std::multimap<size_t, Bytes> strays; // before, stray
        auto const stray = [&](size_t of, bool isOtherObject) {
            Bytes piece = packets[of];
            size_t const udp = 4 * (piece[0] & 15);
            // The packet id, or the LCT session, or the object number: without the lengths of objects, never that of
            // one of the stream's own, whose later piece would tell that those between were lost, a limit of what the
            // packets tell
            size_t const field = udp + 8 + (isMmtp ? 2 : isOtherObject ? 15 : 11);
            piece[field] ^=
                static_cast<unsigned char>(isOtherObject && !givesLengths ? 0x80 | random() % 128 : 1 + random() % 255);
            SetUdpChecksum(piece);
            return piece;
        };
        for (size_t i = 0; i < 30; ++i) {
            size_t const of = pick();
            // Without the lengths of objects, a first piece of another that comes before the media's own takes its
            // place, a limit of what the packets tell
            bool const isOtherObject = !isMmtp && i % 2 == 1 && (givesLengths || !IsFirstMediaPiece(packets[of]));
            size_t const at = pick();
            Bytes const piece = stray(of, isOtherObject);
            for (size_t copies = 1 + random() % 3; copies > 0; --copies)
                strays.emplace(at, piece);
        }
        // Of ROUTE with lengths, first pieces of other media objects just before a media object's own
        std::vector<size_t> firsts;
        std::ranges::copy_if(media, std::back_inserter(firsts),
                             [&](size_t i) { return !isMmtp && IsFirstMediaPiece(packets[i]); });
        for (size_t i = 0; givesLengths && !firsts.empty() && i < 8; ++i)
            strays.emplace(firsts[random() % firsts.size()], stray(firsts[random() % firsts.size()], true));
        sent.clear();
        for (size_t i = 0; i < packets.size(); ++i) {
            auto const [first, last] = strays.equal_range(i);
            for (auto at = first; at != last; ++at)
                sent.push_back(at->second);
            sent.push_back(packets[i]);
        }
        break;
    }
    case 4: { // bit errors in headers and payloads, the checksum set and so wrong, or made right again
        bool const isChecksumRight = seed / 8 % 2 == 1;
        result.name = isChecksumRight ? "bit errors, the checksum right" : "bit errors";
        result.cost = isChecksumRight ? Impairment::Cost_e::Within : Impairment::Cost_e::AsLost;
        for (size_t i = 0; i < 20; ++i) {
            size_t const at = pick();
            SetUdpChecksum(sent[at]);
            size_t const udp = 4 * (sent[at][0] & 15);
            sent[at][udp + 8 + random() % (sent[at].size() - udp - 8)] ^=
                static_cast<unsigned char>(1u << random() % 8);
            if (isChecksumRight)
                SetUdpChecksum(sent[at]);
            result.lost.insert(at);
        }
        break;
    }
    case 5: { // truncation of datagrams at a random byte, their lengths kept
        result.name = "truncation";
        result.cost = Impairment::Cost_e::Some;
        for (size_t i = 0; i < 10; ++i) {
            Bytes& cut = sent[pick()];
            cut.resize(20 + random() % (cut.size() - 20));
        }
        break;
    }
    case 6: { // the port joined at any moment
        result.name = "joined late";
        result.cost = Impairment::Cost_e::Tail;
        size_t const from = random() % (packets.size() / 2);
        // The service list comes first, as when the port has just read it
        sent.assign(packets.begin(), packets.begin() + 1);
        sent.insert(sent.end(), packets.begin() + static_cast<ptrdiff_t>(from), packets.end());
        break;
    }
    }
    return result;
}

/// Of each stream, the units received are clean units in their order, each once, with their times; with `isTail`,
/// they are all the clean units from the first of them on. An MPU whose table was lost goes on from the one before,
/// up to 2 ticks off.
void ExpectCleanUnitsInOrder(Units const& clean, Units const& received, bool isTail)
{
    auto const isNear = [](Pcr a, Pcr b) { return a.IsValid() == b.IsValid() && Pcr::AbsDiff(a, b).GetBase() <= 2; };
    auto const expected = UnitsByStream(clean);
    for (auto const& [stream, units] : UnitsByStream(received)) {
        SCOPED_TRACE(testing::Message() << stream.first << '/' << stream.second);
        auto const found = expected.find(stream);
        ASSERT_NE(found, expected.end()) << "a stream invented";
        std::vector<Unit> const& reference = found->second;
        size_t next = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            auto const same = [&](Unit const& unit) {
                return unit.data == units[i].data && isNear(unit.pts, units[i].pts) && isNear(unit.dts, units[i].dts);
            };
            size_t const at = static_cast<size_t>(
                std::find_if(reference.begin() + static_cast<ptrdiff_t>(next), reference.end(), same) -
                reference.begin());
            ASSERT_LT(at, reference.size()) << "unit " << i << " is not a clean unit, or comes again or early";
            if (isTail && i > 0) {
                EXPECT_EQ(at, next) << "clean units lost before unit " << i;
            }
            next = at + 1;
        }
        if (isTail) {
            EXPECT_EQ(next, reference.size());
        }
    }
}

/// Of each stream, the units expected come among those received, in their order and with their times. Damage that no
/// checksum shows may make units of its own, and spoil those it lies in.
void ExpectUnitsAmong(Units const& expected, Units const& received)
{
    auto const streams = UnitsByStream(received);
    for (auto const& [stream, units] : UnitsByStream(expected)) {
        SCOPED_TRACE(testing::Message() << stream.first << '/' << stream.second);
        auto const found = streams.find(stream);
        ASSERT_NE(found, streams.end());
        std::vector<Unit> const& among = found->second;
        size_t next = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            auto const same = [&](Unit const& unit) {
                return unit.data == units[i].data && unit.pts == units[i].pts && unit.dts == units[i].dts;
            };
            auto const at = std::find_if(among.begin() + static_cast<ptrdiff_t>(next), among.end(), same);
            ASSERT_NE(at, among.end()) << "unit " << i << " lost, or out of its order";
            next = static_cast<size_t>(at - among.begin()) + 1;
        }
    }
}

TEST(Search, ImpairedRecordingsGiveOnlyTheirCleanUnits)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    VYR_REQUIRE_CAPTURE("atsc3-route");
    // By hand: 480 seeds, 60 of each kind
    constexpr unsigned SEEDS = 32;
    // ROUTE both with objects numbered in turn and with every init segment in one object, the lengths of objects
    // given or not
    using enum ObjectLength_e;
    for (auto const& [initToi, length] :
         {std::pair(UINT32_MAX, None), {0u, None}, {1'000'000u, None}, {0u, Tol48}, {1'000'000u, Fti}}) {
        bool const isMmtp = initToi == UINT32_MAX;
        SCOPED_TRACE(testing::Message() << (isMmtp ? "MMTP" : "ROUTE, init object ") << initToi << ", length "
                                        << static_cast<int>(length));
        Packets const recording = isMmtp ? ReadIpPackets(CapturePath("atsc3-mmtp.pcap"))
                                         : RouteRecording({.initToi = initToi, .length = length});
        Receiver clean;
        clean.Receive(recording);
        ASSERT_GT(clean.units.Count(), 400);
        for (unsigned seed = 1; seed <= SEEDS; ++seed) {
            Impairment const impairment = Impair(recording, isMmtp, seed, length != None);
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << impairment.name);
            if (impairment.isPaced) {
                FakeClock clock;
                Receiver receiver;
                ReceivePaced(receiver, clock, impairment.packets, clean.units.Count());
                ExpectTheCleanUnits(clean.units, receiver.units, false);
                continue;
            }
            Receiver receiver;
            receiver.Receive(impairment.packets);
            switch (impairment.cost) {
            case Impairment::Cost_e::None: ExpectTheCleanUnits(clean.units, receiver.units); break;
            case Impairment::Cost_e::AsLost:
            case Impairment::Cost_e::Within: {
                Receiver lossy;
                lossy.Receive(WithoutLosses(recording, impairment.lost));
                if (impairment.cost == Impairment::Cost_e::AsLost)
                    ExpectTheCleanUnits(lossy.units, receiver.units);
                else
                    ExpectUnitsAmong(lossy.units, receiver.units);
                break;
            }
            case Impairment::Cost_e::Tail:
            case Impairment::Cost_e::Some:
                ExpectCleanUnitsInOrder(clean.units, receiver.units, impairment.cost == Impairment::Cost_e::Tail);
                break;
            }
        }
    }
}

TEST(OnAir, MmtpDeliveredOutOfOrderGivesEveryUnit)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    Packets const packets = ReadIpPackets(CapturePath("atsc3-mmtp.pcap"));
    Receiver clean;
    clean.Receive(packets);
    FakeClock clock;
    LogCapture const log;
    Receiver receiver;
    ReceivePaced(receiver, clock, WithMovieFragmentsLast(packets), clean.units.Count());
    ExpectTheCleanUnits(clean.units, receiver.units, false);
    EXPECT_EQ(log.Count("DTS error detect"), 0);
}

/// A sender that sends its MPUs out of order, and then in order, as A/331 allows it for each: every unit.
TEST(OnAir, MmtpDeliveredOutOfOrderAndThenInOrderGivesEveryUnit)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    Packets const packets = ReadIpPackets(CapturePath("atsc3-mmtp.pcap"));
    Receiver clean;
    clean.Receive(packets);
    for (size_t const half : {packets.size() / 3, packets.size() / 2}) {
        SCOPED_TRACE(half);
        Packets sent = WithMovieFragmentsLast(Packets(packets.begin(), packets.begin() + static_cast<ptrdiff_t>(half)));
        sent.insert(sent.end(), packets.begin() + static_cast<ptrdiff_t>(half), packets.end());
        FakeClock clock;
        Receiver receiver;
        ReceivePaced(receiver, clock, sent, clean.units.Count());
        ExpectTheCleanUnits(clean.units, receiver.units, false);
    }
}

/// A sender that numbers its objects again from anywhere below where it stood, amid copies, loss or strays: the units
/// of the recording sent without the restart.
TEST(Search, RouteObjectsNumberedAgainByAnyStepAmidDamage)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    // By hand: 200 seeds
    constexpr unsigned SEEDS = 8;
    using enum ObjectLength_e;
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        std::mt19937 random(seed * 7919);
        ObjectLength_e const length = std::array{None, Tol48, Fti}[random() % 3];
        uint32_t const initToi = std::array{0u, 1'000'000u}[random() % 2];
        uint32_t const firstToi = 1 + random() % 200'000;
        uint32_t const back = 1 + random() % firstToi;
        Receiver clean;
        Packets const recording = RouteRecording({.initToi = initToi, .length = length});
        clean.Receive(recording);
        Packets const restarted =
            RouteRecording({.initToi = initToi, .length = length, .firstToi = firstToi, .restartBack = back});
        unsigned const kind = std::array{0u, 2u, 3u}[random() % 3];
        Impairment const impairment = Impair(restarted, false, seed * 8 + kind, length != None);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << impairment.name << ", length "
                                        << static_cast<int>(length) << ", init object " << initToi << ", first "
                                        << firstToi << ", back " << back);
        Receiver receiver;
        receiver.Receive(impairment.packets);
        if (impairment.cost == Impairment::Cost_e::None)
            ExpectTheCleanUnits(clean.units, receiver.units);
        else
            ExpectCleanUnitsInOrder(clean.units, receiver.units, false);
    }
}

/// Media objects of which only the first piece came, of one sound or both, amid copies or strays, where the packets
/// give their objects' lengths: amid copies, the samples that lie whole in those pieces come, with all other units;
/// amid strays, nothing else.
TEST(Search, RouteFirstPiecesAloneAmidDamage)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    // By hand: 200 seeds
    constexpr unsigned SEEDS = 8;
    using enum ObjectLength_e;
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        std::mt19937 random(seed * 6271);
        ObjectLength_e const length = std::array{Tol24, Tol48, Fti}[random() % 3];
        uint32_t const initToi = std::array{0u, 1'000'000u}[random() % 2];
        // Of the sounds, whose units are the samples as they stand, one or both
        std::set<uint32_t> const sessions = std::array<std::set<uint32_t>, 3>{{{200}, {201}, {200, 201}}}[random() % 3];
        Packets const recording = RouteRecording({.initToi = initToi, .length = length});
        Receiver clean;
        clean.Receive(recording);
        FirstPiecesOnly const cut(recording, clean.units, sessions);
        bool const isStrays = random() % 2 == 0;
        Impairment const impairment = Impair(cut.sent, false, seed * 8 + (isStrays ? 3 : 0), true);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << impairment.name << ", length "
                                        << static_cast<int>(length) << ", init object " << initToi << ", sessions "
                                        << testing::PrintToString(sessions));
        Receiver receiver;
        receiver.Receive(impairment.packets);
        if (isStrays)
            ExpectCleanUnitsInOrder(cut.expected, receiver.units, false);
        else
            ExpectTheCleanUnits(cut.expected, receiver.units);
    }
}

/// A sender that sends its movie fragments after their samples for a stretch and then in order again, amid copies or
/// loss: the units of the recording with the same loss, sent in order.
TEST(Search, MmtpOutOfOrderForAStretchAmidDamage)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    // By hand: 200 seeds
    constexpr unsigned SEEDS = 8;
    Packets const packets = ReadIpPackets(CapturePath("atsc3-mmtp.pcap"));
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        std::mt19937 random(seed * 104729);
        size_t const from = random() % packets.size();
        size_t const to = from + random() % (packets.size() - from);
        bool const isLoss = seed % 2 == 0;
        Impairment const impairment = Impair(packets, true, seed * 8 + (isLoss ? 2 : 0));
        Packets const& damaged = impairment.packets;
        size_t const a = std::min(from, damaged.size()), b = std::min(to, damaged.size());
        Packets sent(damaged.begin(), damaged.begin() + static_cast<ptrdiff_t>(a));
        Extend(sent, WithMovieFragmentsLast(Packets(damaged.begin() + static_cast<ptrdiff_t>(a),
                                                    damaged.begin() + static_cast<ptrdiff_t>(b))));
        sent.insert(sent.end(), damaged.begin() + static_cast<ptrdiff_t>(b), damaged.end());
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << impairment.name << ", out of order " << a << ".."
                                        << b);
        Receiver witness;
        witness.Receive(WithoutLosses(packets, impairment.lost));
        FakeClock clock;
        Receiver receiver;
        ReceivePaced(receiver, clock, sent, witness.units.Count());
        ExpectTheCleanUnits(witness.units, receiver.units, false);
    }
}
} // namespace
} // namespace Vyr::Test::Atsc3
