/*
 * Follows packets through the demultiplexer to its listeners, and on through SectionAccess to
 * whole sections. The Demultiplexing tests record the order of calls in a string, change the
 * listeners from inside a delivery and, in one case, from another thread. The Reassembly tests
 * build packets from pieces of known sections and compare what arrives, byte for byte. Sections
 * pass through a queue that empties when the schedule runs, so a test can act while they are still
 * waiting.
 */
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/TsPlayback.h"
#include "ts/ModelFixtures.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <thread>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

constexpr uint16_t PID = 0x123;

/// A short-form section of `size` bytes in all, known by its table_id.
Bytes SectionBytes(uint8_t tableId, size_t size)
{
    Bytes bytes = RandomBytes(size, tableId);
    bytes[0] = tableId;
    // The length counts what follows its own field, hence 3 less. The upper four bits stay zero,
    // which marks the short form.
    StoreBe16(&bytes[1], uint16_t(size - 3));
    return bytes;
}

// The end is clipped to the size, but `from` must not lie beyond it.
Bytes Cut(Bytes const& bytes, size_t from, size_t to = SIZE_MAX)
{
    return {bytes.begin() + from, bytes.begin() + std::min(to, bytes.size())};
}

// Giving a pointer_field also sets payload_unit_start_indicator; without one, the pieces begin at
// the first payload byte.
TsPacket Packet(uint8_t counter, std::optional<uint8_t> pointerField, std::vector<Bytes> const& pieces)
{
    Bytes payload = Join(pieces);
    if (pointerField)
        payload.insert(payload.begin(), *pointerField);
    // Fills up with stuffing and also cuts what is too long: 183 bytes of pieces fit behind a
    // pointer_field, 184 without one.
    payload.resize(TsPacket::MAX_PAYLOAD_SIZE, 0xFF);
    TsPacket packet;
    packet.InitHeader(PID, pointerField.has_value(), counter);
    packet.BuildAdaptationFieldAndPayload(ToSlice(payload));
    return packet;
}

struct Reassembly : testing::Test {
    Reassembly() { access.Subscribe(PID, sections); }

    std::vector<Bytes> Feed(std::vector<TsPacket> const& packets)
    {
        for (auto const& packet : packets)
            demultiplexer.PutTsPacket(packet);
        // Runs once after the last packet, so sections of the whole batch are queued together and
        // must come out in order.
        RunSchedule(schedule);
        std::vector<Bytes> result;
        for (auto const& section : sections.Take())
            result.push_back(ToBytes(section.GetData()));
        return result;
    }

    Bytes const a = SectionBytes(1, 20);
    Bytes const b = SectionBytes(2, 30);
    Bytes const spanning = SectionBytes(3, 250);
    Collector<Section> sections;
    Qen::CSchedule schedule;
    Demultiplexer demultiplexer;
    SectionAccess access{schedule, demultiplexer};
};

TEST(Demultiplexing, CallsThePidsListenersOldestFirst)
{
    std::string calls;
    Demultiplexer::Listener const first = [&](TsPacket const&) { calls += 'a'; };
    Demultiplexer::Listener const second = [&](TsPacket const&) { calls += 'b'; };
    Demultiplexer demultiplexer;
    demultiplexer.Subscribe(PID, first);
    demultiplexer.Subscribe(PID, second);
    // A second subscription counts separately: the first packet gives "abb", and one Unsubscribe
    // takes away just one of the two.
    demultiplexer.Subscribe(PID, second);
    demultiplexer.Subscribe(PID + 1, first);
    // This number shares its lower 13 bits with PID and must not be folded onto it, which would
    // add another a to each packet.
    demultiplexer.Subscribe(PID + 0x2000, first);
    demultiplexer.PutTsPacket(Packet(0, {}, {}));
    demultiplexer.Unsubscribe(PID, second);
    demultiplexer.Unsubscribe(7, first);
    demultiplexer.PutTsPacket(Packet(0, {}, {}));
    EXPECT_EQ(calls, "abbab");
}

TEST(Demultiplexing, ARunOfPacketsReachesTheListenersAsSinglePacketsWould)
{
    std::string calls;
    Demultiplexer demultiplexer;
    Demultiplexer::Listener const first = [&](TsPacket const& packet) { calls += char('a' + packet.GetPid() - PID); };
    // A listener that leaves from inside a delivery is not called for the packets after it.
    Demultiplexer::Listener leaving;
    // Assigned after its declaration because the lambda needs to name itself in order to leave.
    leaving = [&](TsPacket const&) {
        calls += 'x';
        demultiplexer.Unsubscribe(PID, leaving);
    };
    demultiplexer.Subscribe(PID, first);
    demultiplexer.Subscribe(PID, leaving);
    demultiplexer.Subscribe(PID + 1, first);
    std::vector<TsPacket> run;
    for (int const pid : {PID + 0, PID + 2, PID + 1, PID + 0}) {
        run.push_back(Packet(0, {}, {}));
        run.back().SetPid(uint16_t(pid));
    }
    // The first packet gives "ax", the one for PID + 2 has no listener, PID + 1 gives "b", and the
    // last gives "a" without the x.
    demultiplexer.PutTsPackets(run);
    demultiplexer.PutTsPackets({});
    EXPECT_EQ(calls, "axba");
}

TEST(Demultiplexing, ARunFollowsListenersThatChangeTheListsFromInside)
{
    constexpr uint16_t OTHER = PID + 1;
    constexpr uint16_t UNWANTED = PID + 2;
    using Script = std::map<std::pair<char, int>, std::function<void()>>;
    // Listeners on an object rather than owned lambdas: the kind that a run calls without taking the list. Each notes
    // its name and the packet's number (its continuity_counter), then does what the script says for the two.
    struct Listener_t {
        void Put(TsPacket const& packet)
        {
            int const number = packet.GetContinuityCounter();
            *calls += std::string(1, name) + std::to_string(number) + ' ';
            if (auto const step = script->find({name, number}); step != script->end())
                step->second();
        }
        // Two functors made from the same object compare equal, so a listener can be removed with
        // a newly made one.
        Demultiplexer::Listener Functor() { return {this, &Listener_t::Put}; }
        std::string* calls;
        Script const* script;
        char name;
    };
    std::vector<TsPacket> run;
    for (uint16_t const pid : {PID, PID, UNWANTED, UNWANTED, PID, PID, PID, OTHER, PID, OTHER, PID, OTHER}) {
        // The packet's place in the run is its counter. That field has four bits, so a run longer
        // than 16 packets would repeat numbers and run script steps twice.
        run.push_back(Packet(uint8_t(run.size()), {}, {}));
        run.back().SetPid(pid);
    }
    // The same script runs packet by packet and as one run, and both must give the same calls.
    for (bool const inRuns : {false, true}) {
        Demultiplexer demultiplexer;
        std::string calls;
        Script script;
        Listener_t a{&calls, &script, 'a'}, b{&calls, &script, 'b'}, c{&calls, &script, 'c'};
        // The new listener is not called for packet 0 itself; its first call is b1.
        script[{'a', 0}] = [&] { demultiplexer.Subscribe(PID, b.Functor()); }; // a is no longer alone
        // Although a leaves here, b still receives packet 4, which is already being delivered.
        script[{'a', 4}] = [&] {
            demultiplexer.Unsubscribe(PID, a.Functor()); // b is alone again
            demultiplexer.Subscribe(OTHER, c.Functor());
        };
        script[{'b', 5}] = [&] { demultiplexer.Unsubscribe(PID, b.Functor()); }; // leaves in the middle of its run
        // Packet 8 must find b again, although PID had no listener when packet 6 passed.
        script[{'c', 7}] = [&] { demultiplexer.Subscribe(PID, b.Functor()); };
        script[{'c', 9}] = [&] { demultiplexer.Unsubscribe(PID, b.Functor()); }; // from a listener of another PID
        demultiplexer.Subscribe(PID, a.Functor());
        if (inRuns)
            demultiplexer.PutTsPackets(run);
        else
            std::ranges::for_each(run, [&](TsPacket const& packet) { demultiplexer.PutTsPacket(packet); });
        // Packets 6 and 10 find no listener on PID, and 2 and 3 belong to a PID nobody asked for.
        EXPECT_EQ(calls, "a0 a1 b1 a4 b4 b5 c7 b8 c9 c11 ") << inRuns;
    }
}

TEST(Demultiplexing, NoListenerRunsOnceItsUnsubscribeHasReturned)
{
    using namespace std::chrono_literals;
    // The two feeding threads may be inside Put at the same time, so its state is atomic and
    // `inside` is a count and not a flag.
    struct Listener_t {
        void Put(TsPacket const&)
        {
            ++inside;
            ++calls;
            // The exchange lets exactly one delivery take the hold. It has raised both counters by
            // then, so the waiting loop below sees the call while it is still inside.
            if (holdNext.exchange(false))
                while (!released)
                    std::this_thread::yield();
            --inside;
        }
        std::atomic<int> inside = 0;
        std::atomic<int> calls = 0;
        std::atomic<bool> holdNext = false;
        std::atomic<bool> released = false;
    };
    // An owned lambda is delivered through a copy of the list; a listener on an object, alone on its PID, is called
    // straight.
    for (bool const onObject : {false, true}) {
        SCOPED_TRACE(onObject ? "on an object" : "owned");
        Demultiplexer demultiplexer;
        Listener_t state;
        Demultiplexer::Listener const listener = onObject ? Demultiplexer::Listener(&state, &Listener_t::Put)
                                                          : [&](TsPacket const& packet) { state.Put(packet); };
        // Two threads feed, one packet by packet and one in runs, so that deliveries of both may be under way when
        // Unsubscribe begins.
        std::atomic<uint64_t> puts = 0;
        auto const feed = [&](std::stop_token const& stop) {
            for (TsPacket const packet = Packet(0, {}, {}); !stop.stop_requested(); ++puts)
                demultiplexer.PutTsPacket(packet);
        };
        auto const feedRuns = [&](std::stop_token const& stop) {
            for (std::vector<TsPacket> const run(7, Packet(0, {}, {})); !stop.stop_requested(); ++puts)
                demultiplexer.PutTsPackets(run);
        };
        // Declared after the demultiplexer and the state, so the threads are stopped and joined
        // before the objects they use are destroyed.
        std::jthread const feeders[] = {std::jthread(feed), std::jthread(feedRuns)};

        for (int round = 0; round < 200; ++round) {
            // Nobody is subscribed at this point, so both flags can be set before a delivery reads
            // them.
            state.released = false;
            state.holdNext = round % 20 == 0; // now and then a delivery is still under way when Unsubscribe begins
            int const before = state.calls;
            demultiplexer.Subscribe(PID, listener);
            // Waits for a first call, so that Unsubscribe begins while deliveries are running.
            while (state.calls == before)
                std::this_thread::yield();
            // The release has to come from another thread: Unsubscribe waits for the held
            // delivery, and this thread waits for Unsubscribe.
            std::jthread const releaser([&] {
                std::this_thread::sleep_for(5ms);
                state.released = true;
            });
            demultiplexer.Unsubscribe(PID, listener);
            ASSERT_EQ(state.inside, 0) << round;
            int const after = state.calls;
            // A hundred further puts give a late call the chance to show itself before the count
            // is compared.
            for (uint64_t const before = puts; puts < before + 100;)
                std::this_thread::yield();
            ASSERT_EQ(state.calls, after) << round;
        }
    }
}

TEST_F(Reassembly, FindsSectionsWhereverPacketsCutThem)
{
    // Sections back to back, so that their ends and headers fall on every position of a payload.
    std::vector<Bytes> sent;
    std::set<size_t> starts;
    Bytes stream;
    for (size_t size = 6; size <= 400; ++size) {
        starts.insert(stream.size());
        // The last section has the greatest size allowed and spans more than twenty packets.
        Append(stream, sent.emplace_back(SectionBytes(uint8_t(size % 200), size == 400 ? Section::MAX_SIZE : size)));
    }

    std::vector<TsPacket> packets;
    for (size_t offset = 0; offset < stream.size();) {
        auto const next = starts.lower_bound(offset);
        // The bytes from here to the next section start, which become the pointer_field when that
        // start falls within this packet.
        size_t const distance = next == starts.end() ? SIZE_MAX : *next - offset;
        bool const unitStart = distance < 183;
        // At a distance of exactly 183, a full payload of 184 would contain the first byte of a
        // section without announcing it. The packet therefore takes 183 bytes, gets one stuffing
        // byte, and the section starts in the next packet.
        size_t const size = distance <= 183 ? 183 : 184;
        packets.push_back(Packet(uint8_t(packets.size()), unitStart ? std::optional<uint8_t>(distance) : std::nullopt,
                                 {Cut(stream, offset, offset + size)}));
        offset += size;
    }
    EXPECT_EQ(Feed(packets), sent);
}

TEST_F(Reassembly, TakesAFirstPacketWithCounterZeroButNotItsDuplicate)
{
    // A receiver whose last counter simply started at 0 would take the first packet for a copy.
    EXPECT_THAT(Feed({Packet(0, 0, {a, b}), Packet(0, 0, {a, b})}), ElementsAre(a, b));

    // A discontinuity may set the counter to any value, the last one's included.
    Bytes payload = Join({{0}, b});
    // Two bytes shorter, which leaves room for the length and flags of an adaptation field, where
    // the discontinuity indicator is kept.
    payload.resize(TsPacket::MAX_PAYLOAD_SIZE - 2, TsPacket::STUFFING_BYTE);
    TsPacket restarted;
    restarted.InitHeader(PID, true, 0);
    restarted.BuildAdaptationFieldAndPayload(ToSlice(payload));
    restarted.SetDiscontinuityIndicator(true);
    ASSERT_TRUE(restarted.GetDiscontinuityIndicator());
    EXPECT_THAT(Feed({restarted}), ElementsAre(b));
}

TEST_F(Reassembly, FifteenLostPacketsAreNoCopy)
{
    // The counter comes back to that of the last packet, and only the payload tells.
    EXPECT_THAT(Feed({Packet(3, 0, {a}), Packet(3, 0, {b})}), ElementsAre(a, b));
    // The second packet is no copy but follows a gap, so the tail must not be joined to the start
    // already held.
    EXPECT_THAT(Feed({Packet(5, 0, {Cut(spanning, 0, 183)}), Packet(5, {}, {Cut(spanning, 183)}), Packet(6, 0, {a})}),
                ElementsAre(a))
        << "the end of a section after the gap";
}

TEST_F(Reassembly, DamageCostsOnlyTheSectionInProgress)
{
    // The last 67 bytes of the section; the next packet in sequence would carry them with counter
    // 1.
    Bytes const tail = Cut(spanning, 183);
    TsPacket flagged = Packet(1, {}, {tail});
    flagged.SetTransportErrorIndicator(true);
    // The cases continue from a packet with counter 0 that holds the first 183 bytes of
    // `spanning`. In each, that section is lost and the next one, a, must still be found. An
    // intact packet after the flagged one does not rescue it. The oversize header announces 3 +
    // 4095 bytes, the undersize one 3 + 2.
    std::map<std::string, std::vector<TsPacket>> const cases{
        {"gap before a unit start", {Packet(2, tail.size(), {tail, a})}},
        {"gap before the tail", {Packet(2, {}, {tail}), Packet(3, 0, {a})}},
        {"early unit start", {Packet(1, 0, {a})}},
        {"short tail", {Packet(1, 10, {Cut(tail, 0, 10), a})}},
        {"transport error", {flagged, Packet(1, {}, {tail}), Packet(2, 0, {a})}},
        {"pointer beyond the payload", {Packet(1, 184, {tail}), Packet(2, 0, {a})}},
        {"oversize section", {Packet(1, 0, {a, FromHex("01 0F FF")}), Packet(2, {}, {tail})}},
        {"undersize section", {Packet(1, 0, {FromHex("01 00 02 00 00"), a})}},
    };
    for (auto const& [name, packets] : cases) {
        // The cases end with counter 1, 2 or 3, so this packet is neither a copy nor a
        // continuation of the case before it.
        Feed({Packet(0, 0, {Cut(spanning, 0, 183)})});
        EXPECT_THAT(Feed(packets), ElementsAre(a)) << name;
    }
}

TEST_F(Reassembly, ChangesOfListenersLoseNothing)
{
    Collector<Section> late;
    Collector<Section> stranger;
    // The section is complete but waits in the queue while the listeners change.
    demultiplexer.PutTsPacket(Packet(0, 0, {a}));
    access.Subscribe(PID, late);
    access.Subscribe(PID + 1, late);
    // Removing a listener that never subscribed, even twice, must not use up the subscription of
    // another.
    access.Unsubscribe(PID, stranger);
    access.Unsubscribe(PID, stranger);
    EXPECT_THAT(Feed({}), ElementsAre(a));

    access.UnsubscribeAll(late);
    EXPECT_THAT(Feed({Packet(1, 0, {b})}), ElementsAre(b));
    // The one section is the a that was waiting when it subscribed, and after UnsubscribeAll the b
    // no longer reaches it.
    EXPECT_EQ(late.Count(), 1u);
}

TEST_F(Reassembly, TheLastListenerMayLeaveFromInsideADelivery)
{
    int calls = 0;
    SectionAccess::Listener once = [&](Section const&) {
        ++calls;
        access.Unsubscribe(PID, once);
    };
    access.Subscribe(PID, once);
    // Leaves `once` as the only listener, so its own Unsubscribe ends the last subscription while
    // b is still queued.
    access.Unsubscribe(PID, sections);
    Feed({Packet(0, 0, {a, b})});
    EXPECT_EQ(calls, 1);
}

TEST_F(Reassembly, AnInjectedSectionLeavesTheOneInProgressAlone)
{
    SectionFactory factory(schedule);
    factory.Subscribe(sections);
    factory.SetPacket(Packet(0, 0, {Cut(spanning, 0, 183)}));
    // The injected section is complete at once and therefore arrives before the one begun earlier.
    EXPECT_TRUE(factory.SetSection(ToSlice(a)));
    // Two bytes are too few even for the table_id and length.
    EXPECT_FALSE(factory.SetSection(HexSlice("01 00")));
    factory.SetPacket(Packet(1, {}, {Cut(spanning, 183)}));
    EXPECT_THAT(Feed({}), ElementsAre(a, spanning));
}

TEST_F(Reassembly, AStalledScheduleKeepsOnlyTheNewestSectionsAndSaysSoOncePerStall)
{
    LogCapture const log;
    for (int stall = 1; stall <= 2; ++stall) {
        // Each packet starts a unit and holds a whole section, so jumps of the counter between
        // rounds cost nothing.
        for (size_t i = 0; i < SectionFactory::MAX_QUEUED_SECTIONS; ++i)
            demultiplexer.PutTsPacket(Packet(uint8_t(i), 0, {a}));
        // A queue filled exactly to its limit has lost nothing yet, so there is no new message.
        EXPECT_EQ(log.Count("sections behind"), size_t(stall - 1));
        // Three more sections push out the three oldest: the number stays at the limit and the
        // newest comes last.
        auto const delivered = Feed({Packet(0, 0, {b}), Packet(1, 0, {b}), Packet(2, 0, {b})});
        ASSERT_EQ(delivered.size(), SectionFactory::MAX_QUEUED_SECTIONS);
        EXPECT_EQ(delivered.back(), b);
        // Three lost sections give one message. Feed has emptied the queue, so the next stall is
        // reported again.
        EXPECT_EQ(log.Count("sections behind"), size_t(stall));
    }
}

} // namespace
} // namespace Vyr::Test
