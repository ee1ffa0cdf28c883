#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/Network.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/sdp/sap/SapTranslator.h>
#include <vyr/sdp/sap/SdpSapDecapsulator.h>
#include <vyr/sdp/sap/SdpSapEncapsulator.h>
#include <vyr/sdp/sap/SessionAnnouncer.h>
#include <vyr/sdp/sap/SessionReceiver.h>

#include <gmock/gmock.h>
#include <malloc.h>

#include <csignal>
#include <future>
#include <set>
#include <thread>

namespace Vyr::Test {
namespace {

using namespace std::string_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::Ge;
using testing::Le;

Sap Packet(char const* headerHex, std::string const& payload)
{
    return Sap(ToSlice(Join({FromHex(headerHex), FromText(payload)})));
}

std::vector<Sdp> Decapsulate(Sap const& sap)
{
    Collector<Sdp> descriptions;
    SdpSapDecapsulator decapsulator;
    decapsulator.Subscribe(descriptions);
    decapsulator.SetSap(sap);
    return descriptions.Items();
}

TEST(Sap, BuildsAnAnnouncementInANewBuffer)
{
    Sap::Config_t const config{Qen::CIpAddress("192.168.1.20"), 0x1234, "v=0\r\n"};
    Sap sap(ByteSlice{});
    sap.SetDefaults();
    sap.Configure(config);
    auto const copy = sap;
    sap.Configure({{}, 0, "ab\0cd"s});

    EXPECT_EQ(copy.GetData(), Packet("20 00 1234 C0A80114", "application/sdp\0v=0\r\n\0"s).GetData());
    EXPECT_EQ(copy.GetConfig(), config);
    EXPECT_EQ(sap.GetData(), Packet("20 00 0000 00000000", "application/sdp\0ab\0\0\0\0"s).GetData());
}

TEST(Sap, TsharkAgreesOnTheHeader)
{
    Sdp::SessionInfo_t session;
    session.sessionId = "12345678";
    session.sessionVersion = "9";
    session.originAddress = "192.0.2.10";
    session.sessionName = "Studio 1";
    Collector<Sap> packets;
    SdpSapEncapsulator encapsulator;
    encapsulator.Subscribe(packets);
    encapsulator.SetSdp(Sdp(session));

    EXPECT_THAT(TsharkFieldsOfFrames({UdpFrame(packets[0].GetData(), 9875)},
                                     {"sap.flags", "sap.auth.len", "sap.message_identifier_hash",
                                      "sap.originating_source", "sap.payload_type", "sdp.session_name"}),
                ElementsAre(ElementsAre("0x20", "0", "0x88f7", "192.0.2.10", "application/sdp", "Studio 1")));
}

TEST(SdpSapEncapsulator, HashesTheSessionIdAndVersionApart)
{
    // CRC-16/ARC of the id and then the version, each padded with zero bytes to eight, or beyond eight to the next
    // multiple; worked out apart
    struct {
        char const* id;
        char const* version;
        uint16_t hash;
    } const cases[] = {
        {"1", "23", 19028},
        {"12", "3", 36900},
        {"12345678", "7", 0x0476},
        {"1234567890", "7", 19508},
        {"1700000000", "1700000000", 36855},
        {"1700000000", "1700000001", 20455},
        {"", "", 0},
    };
    for (auto const& [id, version, hash] : cases) {
        Sdp::SessionInfo_t session;
        session.sessionId = id;
        session.sessionVersion = version;
        session.sessionName = std::string(id) + version;
        Collector<Sap> packets;
        SdpSapEncapsulator encapsulator;
        encapsulator.Subscribe(packets);
        encapsulator.SetSdp(Sdp(session));
        EXPECT_EQ(packets[0].GetConfig().messageIdHash, hash) << id << ' ' << version;
    }
}

TEST(Sap, ReadsEveryKindOfPacket)
{
    auto const text = "v=0\r\ns=Name\r\n"s;
    auto const typed = "application/sdp\0"s + text;
    struct {
        char const* header;
        std::string payload;
        Sap::Config_t read;
    } const cases[] = {
        {"20 00 0001 0A000001", typed + '\0', {Qen::CIpAddress("10.0.0.1"), 1, text}},
        {"20 00 0002 0A000001", typed, {Qen::CIpAddress("10.0.0.1"), 2, text}},
        {"20 00 0003 0A000001", text, {Qen::CIpAddress("10.0.0.1"), 3, text}},
        {"20 02 0004 0A000001 0102030405060708", typed, {Qen::CIpAddress("10.0.0.1"), 4, text}},
        {"30 00 0005 20010DB8000000000000000000000001", typed, {{}, 5, text}},
        {"24 00 0006 0A000001",
         "application/sdp\0o=- 7 1 IN IP4 10.0.0.1\r\n"s,
         {Qen::CIpAddress("10.0.0.1"), 6, "o=- 7 1 IN IP4 10.0.0.1\r\n"}},
        {"22 00 0007 0A000001", typed, {Qen::CIpAddress("10.0.0.1"), 7, ""}},
        {"21 00 0008 0A000001", typed, {Qen::CIpAddress("10.0.0.1"), 8, ""}},
        {"20 0A 0009 0A000001", typed, {}},
        {"20 00 000A 0A000001", "application/xml\0"s + text, {Qen::CIpAddress("10.0.0.1"), 10, text}},
        {"20 00 000B 0A000001", "application/sdp\0"s, {}},
        {"20 00 000C 0A000001", "application/sdp\0\0"s, {Qen::CIpAddress("10.0.0.1"), 12, ""}},
        {"", "", {}},
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.header);
        auto const sap = Packet(row.header, row.payload);
        bool const deletion = std::string_view(row.header).starts_with("24");
        EXPECT_EQ(sap.GetConfig(), row.read);
        EXPECT_EQ(sap.IsDeletion(), deletion);
        auto const descriptions = Decapsulate(sap);
        ASSERT_EQ(descriptions.size(), 1u);
        EXPECT_EQ(descriptions[0].GetSessionInfo().sessionName == "Name", row.read.description == text);
        EXPECT_EQ(descriptions[0].GetSessionInfo().sessionId, deletion ? "7" : "");
    }
}

TEST(Sap, SurvivesEveryTruncation)
{
    auto const text = "v=0\r\nm=audio 5004 RTP/AVP 97\r\n"s;
    auto const whole = Packet("30 01 0005 20010DB8000000000000000000000001 01020304", "application/sdp\0"s + text);
    size_t const textOffset = whole.GetData().size() - text.size();
    for (size_t size = 0; size <= whole.GetData().size(); ++size) {
        Sap const cut(whole.GetData().Sub(0, size).Clone());
        EXPECT_EQ(cut.GetConfig().description, text.substr(0, std::max(size, textOffset) - textOffset));
        EXPECT_EQ(cut.GetConfig().messageIdHash, size > textOffset ? 5 : 0);
        EXPECT_EQ(Decapsulate(cut).size(), 1u);
    }
}

/// A pass that sends posts another, so announcers are at rest once the scheduler has gone round without a packet.
template <typename Count>
void SettleAnnouncers(Count const& sent)
{
    for (size_t count = SIZE_MAX; std::exchange(count, sent()) != sent();) {
        for (int round = 0; round < 2; ++round) {
            std::promise<void> done;
            auto const event = SharedScheduler::Instance().ScheduleEvent([&] { done.set_value(); }, 0, false);
            done.get_future().wait();
            event.CancelAndWait();
        }
    }
}

class Announcing : public testing::Test {
protected:
    Announcing() { m_Announcer.Subscribe(m_Sent); }

    /// A packet of this size that is filled with its identifier.
    void Add(uint8_t id, size_t size = 500)
    {
        SapTranslator translator(id);
        translator.Subscribe({&m_Announcer, &SessionAnnouncer::SetSap});
        translator.SetSap(Sap(ByteSlice::Filled(size, id)));
    }

    /// Lets the time pass, and returns the identifiers that were announced.
    std::vector<int> Run(uint64_t milliseconds)
    {
        Settle();
        m_Clock.Advance(milliseconds);
        Settle();
        std::vector<int> ids;
        for (auto const& packet : m_Sent.Take())
            ids.push_back(packet[0]);
        return ids;
    }

    void Settle()
    {
        SettleAnnouncers([this] { return m_Sent.Count(); });
    }

    FakeClock m_Clock;
    Collector<ByteSlice> m_Sent;
    SessionAnnouncer m_Announcer;
};

TEST_F(Announcing, SessionsTakeTurnsAfterTheFirstInterval)
{
    Add(17);
    Add(5);
    m_Announcer.Start();
    EXPECT_THAT(Run(199), ElementsAre());
    auto ids = Run(1001);
    ASSERT_THAT(ids.size(), AllOf(Ge(3u), Le(6u)));
    ids.resize(3);
    EXPECT_THAT(ids, ElementsAre(5, 17, 5));

    m_Announcer.RemoveSap(5);
    m_Announcer.SetSap(17, Sap(ByteSlice::Filled(500, 18)));
    EXPECT_THAT(Run(1000), AllOf(testing::Contains(18), testing::Each(18)));
}

TEST_F(Announcing, EverySteadySessionHasATurnInEveryRound)
{
    // Sessions between and below the steady ones come and go every 7 ms, against a slot of 30.
    std::vector<uint8_t> const steady = {20, 40, 60, 80, 100, 120, 140};
    for (uint8_t const id : steady)
        Add(id);
    m_Announcer.SetMinimumIntervalTime(30);
    m_Announcer.SetBandwidthLimit(0);
    m_Announcer.Start();

    std::vector<uint8_t> const coming = {5, 10, 15, 30, 50, 70, 90, 110, 130, 150};
    std::mt19937 random(33);
    std::set<uint8_t> others;
    std::vector<int> announced;
    for (int step = 0; step < 5000 / 7; ++step) {
        auto const id = coming[std::uniform_int_distribution<size_t>(0, coming.size() - 1)(random)];
        if (others.erase(id))
            m_Announcer.RemoveSap(id);
        else if (others.insert(id).second)
            Add(id);
        for (int const sent : Run(7))
            if (std::ranges::find(steady, sent) != steady.end())
                announced.push_back(sent);
    }

    ASSERT_GE(announced.size(), 2 * steady.size());
    for (size_t i = 0; i < announced.size(); ++i)
        ASSERT_EQ(announced[i], steady[i % steady.size()]) << "announcement " << i;
}

TEST_F(Announcing, TheBandwidthLimitStretchesTheInterval)
{
    for (uint8_t id = 0; id < 10; ++id)
        Add(id, 1000);
    m_Announcer.SetBandwidthLimit(100);
    m_Announcer.Start();
    EXPECT_NEAR(Run(400 * 800).size(), 400, 40);

    m_Announcer.SetBandwidthLimit(0);
    EXPECT_NEAR(Run(400 * 300).size(), 400, 40);
}

TEST_F(Announcing, ARestartMakesUpForOneSlotOnly)
{
    Add(1);
    m_Announcer.Start();
    Settle();
    m_Announcer.Stop();
    EXPECT_THAT(Run(60'000), ElementsAre());
    m_Announcer.Start();
    EXPECT_THAT(Run(0), ElementsAre(1));
}

// Sessions that leave shorten the interval, so that the slot due lies before the wake-up that finds it: the slots
// after it keep the new interval from there, and none comes at once.
TEST_F(Announcing, AShorterIntervalSendsNoBurst)
{
    for (uint8_t id = 1; id <= 4; ++id)
        Add(id, 1000);
    m_Announcer.SetMinimumIntervalTime(100);
    m_Announcer.SetBandwidthLimit(40); // 800 ms for four sessions, 200 for one
    m_Announcer.Start();
    while (Run(1).empty()) {
    }
    for (uint8_t id = 2; id <= 4; ++id)
        m_Announcer.RemoveSap(id);

    uint64_t last = Qen::Time::GetUptime();
    for (int ms = 0; ms < 2000; ++ms) {
        for (size_t sent = Run(1).size(); sent > 0; --sent) {
            uint64_t const now = Qen::Time::GetUptime();
            EXPECT_GE(now - last, 200 - 200 / 3) << ms;
            last = now;
        }
    }
}

TEST_F(Announcing, AnIntervalOfZeroDoesNotSpin)
{
    Add(1);
    m_Announcer.SetMinimumIntervalTime(0);
    m_Announcer.SetBandwidthLimit(0);
    m_Announcer.Start();
    EXPECT_EQ(Run(10).size(), 10u);
}

struct Timing_t {
    std::vector<size_t> sizes; ///< One session of each.
    uint64_t minimumInterval;
    uint64_t bandwidthLimit;
};

class AnnouncementTiming : public testing::TestWithParam<Timing_t> {};

// RFC 2974, 3.1, read apart from the announcer: an announcement follows the last by the interval max(minimum,
// 8 × sessions × size / limit), moved by an offset drawn evenly from a third of it either way. So every gap lies
// within those bounds, the gaps average to the interval, as many are shorter as longer, and where the limit sets the
// interval the announcements stay within it.
TEST_P(AnnouncementTiming, FollowsRfc2974)
{
    constexpr size_t GAPS = 3000;
    auto const& timing = GetParam();
    FakeClock const clock(FakeClock::Mode_e::JumpOnWait);
    std::mutex mutex;
    std::vector<std::pair<uint64_t, size_t>> sent; // uptime, size
    SessionAnnouncer announcer;
    announcer.Subscribe([&](ByteSlice const& packet) {
        std::lock_guard const lock(mutex);
        sent.emplace_back(Qen::Time::GetUptime(), packet.size());
    });
    for (size_t id = 0; id < timing.sizes.size(); ++id)
        announcer.SetSap(id, Sap(ByteSlice::Filled(timing.sizes[id], uint8_t(id))));
    announcer.SetMinimumIntervalTime(timing.minimumInterval);
    announcer.SetBandwidthLimit(timing.bandwidthLimit);
    announcer.Start();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard const lock(mutex);
        return sent.size() > GAPS;
    }));
    announcer.Stop();

    double ratios = 0;
    size_t shorter = 0;
    size_t longer = 0;
    uint64_t bits = 0;
    uint64_t const sessions = timing.sizes.size();
    for (size_t i = 1; i <= GAPS; ++i) {
        auto const [at, size] = sent[i];
        uint64_t const interval = std::max(timing.minimumInterval, 8 * sessions * size / timing.bandwidthLimit);
        uint64_t const gap = at - sent[i - 1].first;
        ASSERT_GE(gap, interval - interval / 3) << i;
        ASSERT_LE(gap, interval + interval / 3) << i;
        ratios += double(gap) / double(interval);
        shorter += gap < interval;
        longer += gap > interval;
        bits += 8 * size;
    }
    EXPECT_NEAR(ratios / GAPS, 1, 0.015);
    EXPECT_NEAR(double(shorter) / GAPS, double(longer) / GAPS, 0.08);
    double const elapsed = double(sent[GAPS].first - sent[0].first);
    EXPECT_LE(double(bits) / elapsed, 1.015 * double(timing.bandwidthLimit) / double(sessions))
        << "one session of the rotation a slot";
}

INSTANTIATE_TEST_SUITE_P(, AnnouncementTiming,
                         testing::Values(Timing_t{{500}, 300, 4000}, Timing_t{{500}, 60, 4000}, Timing_t{{1000}, 1, 4},
                                         Timing_t{{300, 1400, 800, 500, 1100, 650}, 100, 40},
                                         Timing_t{{300, 1400, 800, 500, 1100, 650}, 1000, 40}));

TEST(SessionAnnouncer, CanBeDestroyedWhileItsFirstPassRuns)
{
    // The sanitizers also judge the passes that the destructor races with.
    struct Round_t {
        std::atomic<bool> destroyed = false;
        std::atomic<size_t> sent = 0;
        std::atomic<size_t> sentAfterwards = 0;
    };
    std::vector<Round_t> rounds(500);
    for (size_t i = 0; i < rounds.size(); ++i) {
        auto& round = rounds[i];
        auto announcer = std::make_unique<SessionAnnouncer>();
        announcer->Subscribe([&round](ByteSlice const&) {
            ++round.sent;
            round.sentAfterwards += round.destroyed;
        });
        announcer->SetSap(1, Sap(ByteSlice::Filled(100, 1)));
        announcer->SetMinimumIntervalTime(0);
        announcer->Start();
        std::this_thread::sleep_for(std::chrono::microseconds(i % 4 * 700));
        announcer.reset();
        round.destroyed = true;
    }
    SettleAnnouncers([] { return size_t{0}; });

    EXPECT_GT(std::ranges::count_if(rounds, [](Round_t const& round) { return round.sent > 0; }), 0);
    EXPECT_EQ(std::ranges::count_if(rounds, [](Round_t const& round) { return round.sentAfterwards > 0; }), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

/// One sender of SAP: an announcer of its own, and deletions as RFC 2974 sends them.
class Origin {
public:
    Origin(std::string address, std::atomic<size_t>& sent) : m_Address(std::move(address)), m_Sent(sent)
    {
        m_Announcer.SetMinimumIntervalTime(1);
        m_Announcer.SetBandwidthLimit(0);
        m_Announcer.Subscribe([this](ByteSlice const& packet) { Send(packet); });
    }

    Qen::CIpAddress Source() const { return Qen::CIpAddress(m_Address); }
    std::map<uint64_t, Sap> const& Sessions() const { return m_Sessions; }

    void Start() { m_Announcer.Start(); }
    void Stop() { m_Announcer.Stop(); }

    /// A new session, or a new version of one, with a hash that none of the others has.
    void Announce(uint64_t id, std::mt19937& random)
    {
        for (uint64_t version = std::uniform_int_distribution<uint64_t>(1, 1u << 30)(random);; ++version) {
            Sdp::SessionInfo_t session;
            session.sessionId = std::to_string(id);
            session.sessionVersion = std::to_string(version);
            session.originAddress = m_Address;
            session.sessionName = "Session " + session.sessionId;
            session.information = std::string(std::uniform_int_distribution(300, 1000)(random), 'i');
            Collector<Sap> packet;
            SdpSapEncapsulator encapsulator;
            encapsulator.Subscribe(packet);
            encapsulator.SetSdp(Sdp(session));
            if (std::ranges::none_of(m_Sessions, [&](auto const& other) {
                    return other.first != id && Hash(other.second) == Hash(packet[0]);
                })) {
                m_Sessions.insert_or_assign(id, packet[0]);
                m_Announcer.SetSap(id, packet[0]);
                return;
            }
        }
    }

    void Delete(uint64_t id)
    {
        auto const config = m_Sessions.at(id).GetConfig();
        m_Announcer.RemoveSap(id);
        m_Sessions.erase(id);
        auto const& text = config.description;
        size_t const origin = text.find("o=");
        Sap deletion(ByteSlice{});
        deletion.Configure({config.originatingSource, config.messageIdHash,
                            text.substr(origin, text.find("\r\n", origin) + 2 - origin)});
        deletion.GetSapPacketPointer()[0] |= 0x04; // message type: deletion
        Send(deletion.GetData());
    }

private:
    static uint16_t Hash(Sap const& sap) { return sap.GetConfig().messageIdHash; }

    void Send(ByteSlice const& packet)
    {
        ASSERT_TRUE(m_Transmitter.Write(packet));
        ++m_Sent;
    }

    std::string const m_Address;
    std::atomic<size_t>& m_Sent;
    Qen::CDatagramTransmit m_Transmitter{Qen::CIpAddress("224.2.127.254"), 9875, "lo"};
    std::map<uint64_t, Sap> m_Sessions;
    SessionAnnouncer m_Announcer;
};

/// What a listener knows of the sessions announced, by originating source and message identifier hash.
class SessionTable {
public:
    using Key = std::pair<uint32_t, uint16_t>;

    void Put(Sap const& sap)
    {
        auto const config = sap.GetConfig();
        Key const key(config.originatingSource.GetIpInt(), config.messageIdHash);
        Collector<Sdp> description;
        SdpSapDecapsulator decapsulator;
        decapsulator.Subscribe(description);
        decapsulator.SetSap(sap);
        auto const session = description[0].GetSessionInfo();
        auto const identity = session.userName + ' ' + session.sessionId + ' ' + session.originAddress;

        std::lock_guard const lock(m_Mutex);
        ++m_Received;
        // A new version of a session replaces the old, which is not deleted.
        if (auto const known = m_Keys.find(identity); known != m_Keys.end()) {
            m_Sessions.erase(known->second);
            m_Keys.erase(known);
        }
        if (sap.IsDeletion()) {
            m_Sessions.erase(key);
            return;
        }
        m_Sessions.insert_or_assign(key, Entry{sap, identity});
        m_Keys.emplace(identity, key);
    }

    size_t Received() const
    {
        std::lock_guard const lock(m_Mutex);
        return m_Received;
    }

    std::map<Key, Bytes> Packets() const
    {
        std::lock_guard const lock(m_Mutex);
        std::map<Key, Bytes> packets;
        for (auto const& [key, entry] : m_Sessions)
            packets.emplace(key, ToBytes(entry.sap.GetData()));
        return packets;
    }

    void Clear()
    {
        std::lock_guard const lock(m_Mutex);
        m_Sessions.clear();
        m_Keys.clear();
    }

private:
    struct Entry {
        Sap sap;
        std::string identity;
    };

    mutable std::mutex m_Mutex;
    std::map<Key, Entry> m_Sessions;
    std::map<std::string, Key> m_Keys;
    size_t m_Received = 0;
};

TEST(SessionAnnouncement, AListenerKnowsEverySecondWhatIsAnnouncedAndKeepsLittleMore)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    FakeClock clock;
    std::atomic<size_t> sent = 0;
    std::vector<std::unique_ptr<Origin>> origins;
    for (int index = 1; index <= 4; ++index)
        origins.push_back(std::make_unique<Origin>("10.0." + std::to_string(index) + ".1", sent));

    SessionTable table;
    Qen::CDatagramReceive unused;
    SessionReceiver receiver(unused);
    receiver.Subscribe({&table, &SessionTable::Put});
    receiver.UseMultiSocket(true);
    receiver.AddConnection(Qen::CIpAddress("127.0.0.1"));
    receiver.Start();

    std::mt19937 random(2974);
    uint64_t nextId = 1;
    for (int session = 0; session < 1000; ++session)
        origins[session % origins.size()]->Announce(nextId++, random);
    for (auto const& origin : origins)
        origin->Start();

    for (int second = 0; second < 12; ++second) {
        SCOPED_TRACE(second);
        // Changes come while nothing is on its way, so that no late announcement of a deleted session is missed.
        for (int change = 0; second > 0 && change < 100; ++change) {
            auto& origin = *origins[std::uniform_int_distribution<size_t>(0, origins.size() - 1)(random)];
            auto const& sessions = origin.Sessions();
            auto const some = std::next(sessions.begin(), std::uniform_int_distribution<ptrdiff_t>(
                                                              0, static_cast<ptrdiff_t>(sessions.size()) - 1)(random));
            switch (sessions.empty() ? 0 : std::uniform_int_distribution(0, 2)(random)) {
            case 0: origin.Announce(nextId++, random); break;
            case 1: origin.Announce(some->first, random); break;
            default: origin.Delete(some->first); break;
            }
        }
        for (int step = 0; step < 100; ++step) {
            clock.Advance(10);
            SettleAnnouncers([&] { return sent.load(); });
            ASSERT_TRUE(WaitFor([&] { return table.Received() == sent; })) << table.Received() << " of " << sent;
        }

        std::map<SessionTable::Key, Bytes> announced;
        for (auto const& origin : origins)
            for (auto const& [id, sap] : origin->Sessions())
                announced.emplace(SessionTable::Key(origin->Source().GetIpInt(), sap.GetConfig().messageIdHash),
                                  ToBytes(sap.GetData()));
        ASSERT_EQ(table.Packets(), announced);
    }

    for (auto const& origin : origins)
        origin->Stop();
    size_t bytesAnnounced = 0;
    for (auto const& origin : origins)
        for (auto const& [id, sap] : origin->Sessions())
            bytesAnnounced += sap.GetData().size();
    size_t const heap = HeapInUse();
    table.Clear();
    EXPECT_LE(heap - HeapInUse(), 2 * bytesAnnounced);
}

TEST(SessionReceiver, DeliversWholeDatagramsThatMayBeKept)
{
    Qen::CIpAddress const loopback("127.0.0.1");
    Qen::CDatagramReceive socket(loopback, 0);
    Collector<Sap> packets;
    SessionReceiver receiver(socket);
    receiver.Subscribe(packets);
    receiver.Start();

    Qen::CDatagramTransmit sender(loopback, socket.GetPort());
    auto const large = RandomBytes(60'000);
    auto const small = RandomBytes(1200, 2);
    for (auto const& datagram : {large, Bytes(), small})
        ASSERT_TRUE(sender.Write(datagram));

    ASSERT_TRUE(packets.WaitForCount(2));
    EXPECT_EQ(ToBytes(packets[0].GetData()), large);
    EXPECT_EQ(ToBytes(packets[1].GetData()), small);
}

TEST(SessionReceiver, ListensOnTheLastInterfaceGiven)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("near", "10.0.0.1/24", "far", "");
    Qen::CDatagramReceive unused;
    Collector<Sap> packets;
    SessionReceiver receiver(unused);
    receiver.Subscribe(packets);
    receiver.UseMultiSocket(true);
    receiver.AddConnection(Qen::CIpAddress("127.0.0.1"));
    receiver.AddConnection(Qen::CIpAddress("10.0.0.1"));

    Qen::CIpAddress const group("224.2.127.254");
    ASSERT_TRUE(Qen::CDatagramTransmit(group, 9875, "lo").Write(FromText("lo")));
    for (int count = 0; count < 2; ++count)
        ASSERT_TRUE(Qen::CDatagramTransmit(group, 9875, "near").Write(FromText("near")));
    receiver.Start();

    ASSERT_TRUE(packets.WaitForCount(2));
    EXPECT_EQ(ToText(packets[0].GetData()) + ToText(packets[1].GetData()), "nearnear");
}

TEST(SessionReceiver, GoesOnWhenASignalInterruptsItsWait)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    std::signal(SIGUSR1, [](int) {});
    Qen::CDatagramReceive unused;
    Collector<pthread_t> calls;
    SessionReceiver receiver(unused);
    receiver.Subscribe([&](Sap const&) { calls.Put(pthread_self()); });
    receiver.UseMultiSocket(true);
    receiver.AddConnection(Qen::CIpAddress("127.0.0.1"));
    receiver.Start();

    Qen::CDatagramTransmit sender(Qen::CIpAddress("224.2.127.254"), 9875, "lo");
    for (size_t count = 1; count <= 20; ++count) {
        ASSERT_TRUE(sender.Write(FromText("packet")));
        ASSERT_TRUE(calls.WaitForCount(count));
        ASSERT_EQ(pthread_kill(calls[0], SIGUSR1), 0);
    }
}

} // namespace
} // namespace Vyr::Test
