/*
 * Records a sender's datagrams, works out from a seed what one or more impaired paths would
 * deliver, and sends that to the receivers. PlanPath makes one path's list of deliveries, Plan
 * merges the lists into one sequence, and Replay sends it. Deliveries refer to the recorded
 * streams by index and carry bytes of their own just where these were altered, so the recording
 * stays unchanged and can be planned again. Flush continues from the last recorded media datagram
 * and does not look at a plan.
 */
#include "support/Impairment.h"

#include "support/Rtp.h"

#include "support/Udp.h"
#include <vyr/foundation/bits/Bytes.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace Vyr::Test {
namespace {

constexpr size_t RTP_HEADER_SIZE = 12;
constexpr size_t TS_PACKET_SIZE = 188;

/// One at a random place in [0, count).
size_t Pick(std::mt19937& random, size_t count)
{
    // `count` must be at least 1: at zero, count - 1 would wrap to the largest size_t.
    return std::uniform_int_distribution<size_t>(0, count - 1)(random);
}

/// Lets datagrams go no faster than `perSecond` (none: at once). Of the time lost while the sender was held up, it
/// makes good no more than a sleep oversleeps: a burst is an impairment of its own, which the plan alone decides.
class Pacer {
public:
    explicit Pacer(double perSecond) : m_Period(perSecond > 0 ? 1 / perSecond : 0) {}

    void Wait()
    {
        if (m_Period.count() == 0)
            return;
        std::this_thread::sleep_until(m_Next);
        // At 1000 per second, a sender due at 100 ms but woken at 150 gets 149 as its next time,
        // not 101. Two more datagrams then go at once, instead of about fifty, before the pace
        // holds again.
        m_Next = std::max(m_Next, Clock::now() - SLACK) + std::chrono::duration_cast<Clock::duration>(m_Period);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds SLACK{2};
    std::chrono::duration<double> m_Period;
    Clock::time_point m_Next = Clock::now();
};

} // namespace

// With port 5000 and three streams it listens on 5000, 5002 and 5004. The recorder is made before
// `send` runs, and finished before its streams and their order are read.
ImpairmentRelay ImpairmentRelay::Record(uint16_t port, size_t streams, std::function<void()> const& send)
{
    std::vector<LossyRelay::Route> routes;
    for (size_t stream = 0; stream < streams; ++stream)
        routes.push_back({static_cast<uint16_t>(port + 2 * stream)});
    LossyRelay recorder(routes);
    send();
    recorder.Finish();
    std::vector<std::vector<Bytes>> recorded;
    for (size_t stream = 0; stream < streams; ++stream)
        recorded.push_back(recorder.Received(stream));
    return {std::move(recorded), recorder.Order()};
}

ImpairmentRelay::ImpairmentRelay(std::vector<std::vector<Bytes>> streams, std::vector<size_t> order)
    : m_Streams(std::move(streams)), m_Order(std::move(order))
{}

Bytes ImpairmentRelay::MediaPayloads() const
{
    Bytes payloads;
    // Strips just the fixed header, so the recorded media must have no CSRC list or extension, and
    // no datagram may be shorter than 12 bytes.
    for (Bytes const& datagram : m_Streams.at(0))
        Append(payloads, ByteView(datagram).subspan(RTP_HEADER_SIZE));
    return payloads;
}

// Losses and late copies are settled first, by media index; the walk through m_Order then builds
// the list, and the later steps alter or reorder it. All draws come from the one engine that Plan
// passes on, so a draw added or left out changes every later choice, those of the next path
// included.
std::vector<ImpairmentRelay::Delivery_t>
ImpairmentRelay::PlanPath(Path_t const& path, size_t index, std::vector<bool> const& spared, std::mt19937& random) const
{
    size_t const count = m_Streams[0].size();
    std::vector<bool> lost(count);
    // Ignores places outside the loss range, past the end or spared. The draw has been made by
    // then, so a refused loss does not shift the choices after it.
    auto const lose = [&](size_t media) {
        if (media >= path.lossFrom && media < std::min(count, path.lossUntil) && !spared[media])
            lost[media] = true;
    };
    // The last run may be incomplete: with 25 datagrams and runs of 10, the third pick lies in 20
    // to 29, and from 25 on it loses nothing.
    for (size_t run = 0; path.lossRun > 0 && run < count; run += path.lossRun)
        lose(run + Pick(random, path.lossRun));
    // A burst stays within its stretch and leaves at least the last datagram of it: with 5 in
    // every 100, it starts at 0 to 94 and ends by 98.
    for (size_t stretch = 0; path.burstEvery > path.burstLength && stretch < count; stretch += path.burstEvery)
        for (size_t first = stretch + Pick(random, path.burstEvery - path.burstLength), i = 0; i < path.burstLength;
             ++i)
            lose(first + i);

    // Late copies, by the media datagram after which each is sent.
    std::vector<std::vector<size_t>> copiesAfter(count);
    for (size_t media = path.lateEvery / 2, turn = 0; path.lateEvery > 1 && media < count;
         media += path.lateEvery, ++turn) {
        // `lateBy` must not be empty when `lateEvery` is above 1, because its size is the divisor
        // here.
        size_t after = media + path.lateBy[turn % path.lateBy.size()];
        // A place takes one run of copies, and a run that finds it taken moves on. With
        // `lateEvery` 10 and `lateBy` 20, 10, the copy of 5 goes after 25, and that of 15 after
        // 26. A run pushed past the end is dropped.
        while (after < count && !copiesAfter[after].empty())
            ++after;
        for (size_t copy = media; after < count && copy < std::min(media + path.lateRun, count); ++copy)
            copiesAfter[after].push_back(copy);
    }

    std::vector<Delivery_t> deliveries;
    // Where in `deliveries` the media datagrams stand, without copies and strays, so that swaps
    // and moves count media alone.
    std::vector<size_t> mediaPlaces;
    std::vector<size_t> sent(m_Streams.size());
    for (size_t const stream : m_Order) {
        size_t const each = sent[stream]++;
        // For media this is its own index, for FEC that of the next media datagram. FEC sent after
        // media 0 to 9 counts as 10, so an outage from 10 drops it.
        size_t const media = sent[0] - (stream == 0 ? 1 : 0);
        if ((media >= path.outageFrom && media < path.outageUntil) || (stream != 0 && media >= path.restartFrom))
            continue;
        if (stream != 0 || !lost[each]) {
            if (stream == 0)
                mediaPlaces.push_back(deliveries.size());
            deliveries.push_back({index, stream, each});
        }
        // Copies go out even when the original of either datagram was lost, but not during an
        // outage.
        if (stream == 0)
            for (size_t const copy : copiesAfter[each])
                deliveries.push_back({index, 0, copy, true});
        if (stream == 0 && each + 1 < count && std::ranges::count(path.strays, each) != 0) {
            Bytes stray = m_Streams[0][each + 1];
            stray[11] ^= 1;
            deliveries.push_back({index, 0, each + 1, true, std::make_shared<Bytes const>(std::move(stray))});
        }
    }
    // `turn` advances just for datagrams that are damaged, so the kinds follow one another without
    // gaps. Replacing the bytes in place keeps mediaPlaces valid.
    for (size_t turn = 0; Delivery_t & delivery : deliveries) {
        if (delivery.stream != 0 || delivery.copy || spared[delivery.index] || delivery.index < path.lossFrom ||
            std::ranges::count(path.flips, delivery.index) == 0)
            continue;
        Bytes damaged = m_Streams[0][delivery.index];
        uint8_t const bit = uint8_t(1 << Pick(random, 8));
        switch (turn++ % 6) {
        case 0: damaged[8 + Pick(random, 4)] ^= bit; break; // the SSRC
        // One bit here moves the number by at least 256.
        case 1: damaged[2] ^= bit; break;                   // the sequence number's high byte
        case 2: damaged[0] ^= bit; break;                   // version, padding, extension, CSRC count
        case 3: damaged[1] ^= bit; break;                   // marker, payload type
        case 4: damaged[4 + Pick(random, 4)] ^= bit; break; // the timestamp
        case 5: damaged.resize(Pick(random, damaged.size())); break;
        }
        // Plan therefore does not count it as arrived, and spares it on the later paths.
        delivery.copy = true; // the path has lost it
        delivery.bytes = std::make_shared<Bytes const>(std::move(damaged));
    }
    // The index decides, not the place: a late copy of a datagram from before the restart keeps
    // its old SSRC and number. Copies, strays and damaged datagrams from after it are changed on
    // top of their own bytes.
    for (Delivery_t& delivery : deliveries) {
        if (delivery.stream != 0 || delivery.index < path.restartFrom)
            continue;
        Bytes restarted = delivery.bytes ? *delivery.bytes : m_Streams[0][delivery.index];
        if (path.stepBack != 0) {
            StoreBe16(&restarted[2], static_cast<uint16_t>(LoadBe16(&restarted[2]) - path.stepBack));
        } else {
            // Numbers wrap at 16 bits: 60,000 becomes 14,464.
            StoreBe16(&restarted[2], static_cast<uint16_t>(LoadBe16(&restarted[2]) + 20000));
            restarted[8] ^= 0x80;
        }
        delivery.bytes = std::make_shared<Bytes const>(std::move(restarted));
    }
    for (size_t run = 0; path.swapRun > 1 && run + 1 < mediaPlaces.size(); run += path.swapRun) {
        // The limit keeps a next one to swap with: of 25 media places, a pick of 29 becomes 23,
        // which changes with 24.
        size_t const place = std::min(run + Pick(random, path.swapRun), mediaPlaces.size() - 2);
        std::swap(deliveries[mediaPlaces[place]], deliveries[mediaPlaces[place + 1]]);
    }
    // From the end, so that a move leaves the places before it as they were.
    constexpr size_t MIN_DEPTH = 2, MAX_DEPTH = 9;
    for (size_t run = path.displaceRun > 1 ? mediaPlaces.size() / path.displaceRun * path.displaceRun : 0;
         run >= path.displaceRun && path.displaceRun > 1;) {
        run -= path.displaceRun;
        size_t const place = run + Pick(random, path.displaceRun);
        // The pick gives 0 to 7, hence a distance of 2 to 9. A move that would pass the end is
        // left out, though its draws are used up.
        size_t const to = place + MIN_DEPTH + Pick(random, MAX_DEPTH - MIN_DEPTH + 1);
        if (to < mediaPlaces.size())
            std::rotate(deliveries.begin() + mediaPlaces[place], deliveries.begin() + mediaPlaces[place] + 1,
                        deliveries.begin() + mediaPlaces[to] + 1);
    }
    return deliveries;
}

// Plans the paths in turn, since each must know what the earlier ones failed to bring. Every
// delivery gets a time counted in media datagrams, and sorting by it interleaves the paths.
std::vector<ImpairmentRelay::Delivery_t> ImpairmentRelay::Plan(Config_t const& config) const
{
    std::mt19937 random(config.seed);
    size_t const count = m_Streams[0].size();
    std::vector<bool> spared(count);
    struct Timed_t {
        size_t block;
        size_t path;
        size_t place;
        Delivery_t delivery;
    };
    std::vector<Timed_t> timed;
    for (size_t path = 0; path < config.paths.size(); ++path) {
        auto const deliveries = PlanPath(config.paths[path], path, spared, random);
        // One of the two lags is zero: a skew of 19 delays the second path by 19, a skew of -19
        // the first.
        long const lag = path == 0 ? std::max(-config.skew, 0L) : std::max(config.skew, 0L);
        size_t clock = 0; // the media datagrams that the sender had sent
        size_t due = 0;   // when the path's latest datagram arrived, in the same count
        std::vector<bool> arrived(count);
        for (size_t place = 0; place < deliveries.size(); ++place) {
            Delivery_t const& delivery = deliveries[place];
            if (delivery.stream == 0 && !delivery.copy) {
                // A swapped or displaced datagram must not turn the clock back. FEC and copies
                // leave it alone and so take the time of the media before them.
                clock = std::max(clock, delivery.index);
                arrived[delivery.index] = true;
            }
            // The maximum keeps the path's own order, whatever the jitter: after one due at 12, a
            // datagram drawn for 10 is due at 12 too.
            due = std::max(due, clock + lag + (config.jitter != 0 ? Pick(random, config.jitter + 1) : 0));
            // Deliveries of one block go out path by path. With `burst` 10 and no skew or jitter,
            // media 0 to 9 of the first path precede the same ten of the second.
            timed.push_back({due / std::max<size_t>(config.burst, 1), path, place, delivery});
        }
        if (config.spareOtherPath)
            for (size_t media = 0; media < count; ++media)
                spared[media] = spared[media] || !arrived[media];
    }
    // Each (path, place) is one entry, so a plain sort gives the one order.
    std::ranges::sort(timed, [](Timed_t const& a, Timed_t const& b) {
        return std::tie(a.block, a.path, a.place) < std::tie(b.block, b.path, b.place);
    });
    std::vector<Delivery_t> plan;
    for (Timed_t const& each : timed)
        plan.push_back(each.delivery);
    return plan;
}

// `step` must not be zero. Copies, strays and damaged datagrams count as media for the pace and
// for `step`, FEC for neither. `ports` needs an entry for each path in the plan, or at() throws.
void ImpairmentRelay::Replay(std::vector<Delivery_t> const& plan, std::vector<uint16_t> const& ports, size_t step,
                             std::function<void(size_t)> const& settle, double perSecond) const
{
    UdpSender const sender;
    size_t furthest = 0, media = 0;
    Pacer pacer(perSecond);
    for (Delivery_t const& delivery : plan) {
        if (delivery.stream == 0)
            pacer.Wait();
        sender.Send(delivery.bytes ? *delivery.bytes : m_Streams[delivery.stream][delivery.index],
                    static_cast<uint16_t>(ports.at(delivery.path) + 2 * delivery.stream));
        if (delivery.stream != 0)
            continue;
        furthest = std::max(furthest, delivery.index + 1);
        if (++media % step == 0)
            settle(furthest);
    }
    // Runs even if the last step has just settled: 100 media datagrams with `step` 50 give calls
    // at 50, at 100 and once more.
    settle(furthest);
}

} // namespace Vyr::Test

namespace Vyr::Test {

// Needs at least one recorded media datagram, whose number, timestamp, payload type, SSRC and
// length it takes over.
void ImpairmentRelay::Flush(std::vector<uint16_t> const& ports, size_t count, double perSecond,
                            std::function<void()> const& sent) const
{
    Pacer pacer(perSecond);
    Bytes const& last = m_Streams.at(0).back();
    RtpFields fields{.sequenceNumber = LoadBe16(&last[2]),
                     .timestamp = LoadBe32(&last[4]),
                     .payloadType = static_cast<uint8_t>(last[1] & 0x7f),
                     .ssrc = LoadBe32(&last[8])};
    Bytes payload(last.size() - RTP_HEADER_SIZE, 0xff);
    // Puts a header on each whole packet and leaves the rest 0xff: 1316 bytes hold seven packets.
    for (size_t packet = 0; packet + TS_PACKET_SIZE <= payload.size(); packet += TS_PACKET_SIZE)
        StoreBe32(&payload[packet], 0x471ffe10);
    UdpSender const sender;
    for (size_t i = 0; i < count; ++i) {
        ++fields.sequenceNumber;
        fields.timestamp += 90;
        Bytes const datagram = RtpBytes(fields, payload);
        for (uint16_t const port : ports) {
            // Waits for each port, so 1000 per second over two ports sends 500 sequence numbers a
            // second.
            pacer.Wait();
            sender.Send(datagram, port);
        }
        // Called once the datagram has gone to all ports, not after each port; an empty function
        // is skipped, as calling it would throw.
        if (sent)
            sent();
    }
}

} // namespace Vyr::Test
