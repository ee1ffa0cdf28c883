#pragma once

#include "support/Bytes.h"

#include <functional>
#include <memory>
#include <random>

namespace Vyr::Test {

/// Passes a sender's RTP datagrams on to one or two receivers as networks in the field do, from a seed, so that a run
/// can be repeated datagram for datagram.
///
/// The sender's datagrams are recorded first (Record), as streams: the media stream, and with FEC its column stream
/// (port + 2) and row stream (port + 4), in the order in which they were sent. Plan turns them into deliveries; Replay
/// sends those over 127.0.0.1, or whatever address the receiver has in the test's own namespace, to port + 2 × stream
/// of each path. On each path, of its media datagrams, it:
/// - loses one at a random place in every run of `lossRun`, and `burstLength` in a row at a random place in every
///   stretch of `burstEvery`, from `lossFrom` up to `lossUntil` (FEC datagrams of the path get through, unless the path
///   is out);
/// - sends a copy of one in every `lateEvery` again `lateBy[k]` datagrams later, going through the distances in turn,
///   with the `lateRun` − 1 datagrams after it (runs of copies are never sent next to one another);
/// - swaps one with the next in every run of `swapRun`;
/// - moves one in every run of `displaceRun` 2 to 9 places later;
/// - after each media datagram in `strays`, sends one of another SSRC: the next, its SSRC's lowest bit flipped;
/// - sends each media datagram in `flips` damaged, in place of itself, unless the other path has not brought it: by
///   turns one bit flipped in the SSRC, the sequence number's high byte, the first byte (version, padding, extension,
///   CSRC count), the second (marker, payload type) and the timestamp, or cut at a random byte;
/// - from media datagram `restartFrom` on, sends the media as a restarted sender would, with another SSRC and the
///   sequence numbers 20,000 on, or with `stepBack` its SSRC kept and the numbers that many lower, and no FEC;
/// - sends nothing from `outageFrom` until `outageUntil`.
/// Two paths carry the same streams: path 2 lags path 1 by `skew` media datagrams (negative: leads), each path's
/// datagrams come `burst` in a row, each of a path's datagrams up to `jitter` media datagrams late on its time and none
/// before the one it follows, and a datagram is never lost on both (`spareOtherPath`), so that the other path can
/// always repair it.
///
/// Choosing SyncWindow: the paths are s seconds apart at a rate of r bit/s in datagrams of b bytes, so one lags the
/// other by n = s × r / (8 × b) datagrams; a SyncWindow of at least n plus the longest burst of one path (32 from the
/// library's receive engine) holds both, and what one path brings while a receiving thread of the other is held up
/// comes on top. 10 ms at 20 Mbit/s in 1316-byte payloads is 19 datagrams, 150 ms is 285.
class ImpairmentRelay {
public:
    struct Path_t {
        size_t lossRun = 0;
        size_t burstLength = 0;
        size_t burstEvery = 0;
        std::vector<size_t> lateBy;
        size_t lateEvery = 0;
        size_t lateRun = 1;
        size_t swapRun = 0;
        size_t displaceRun = 0;
        size_t lossFrom = 0;
        size_t lossUntil = SIZE_MAX;
        size_t outageFrom = SIZE_MAX;
        size_t outageUntil = SIZE_MAX;
        std::vector<size_t> strays;
        std::vector<size_t> flips;
        size_t restartFrom = SIZE_MAX;
        uint16_t stepBack = 0;
    };

    struct Config_t {
        unsigned seed = 1;
        std::vector<Path_t> paths{1};
        long skew = 0;
        size_t burst = 1;
        size_t jitter = 0;
        bool spareOtherPath = true;
    };

    struct Delivery_t {
        size_t path;
        size_t stream;                      ///< 0 media, 1 FEC columns, 2 FEC rows.
        size_t index;                       ///< In its stream.
        bool copy = false;                  ///< A late one, a stray or a damaged one.
        std::shared_ptr<Bytes const> bytes; ///< Sent in place of the stream's datagram.
    };

    /// Runs `send`, which makes a sender send to 127.0.0.1:`port`, and records what arrives on `streams` ports from
    /// there in steps of two.
    static ImpairmentRelay Record(uint16_t port, size_t streams, std::function<void()> const& send);
    /// Streams already at hand, and the stream of each datagram in sending order.
    ImpairmentRelay(std::vector<std::vector<Bytes>> streams, std::vector<size_t> order);

    std::vector<Bytes> const& Stream(size_t stream) const { return m_Streams.at(stream); }
    /// The media payloads in sending order: what a receiver should deliver.
    Bytes MediaPayloads() const;

    std::vector<Delivery_t> Plan(Config_t const& config) const;
    /// Sends each delivery to `ports[path] + 2 × stream`; after every `step` media datagrams, and at the end, calls
    /// `settle` with the number of distinct media datagrams sent on the path furthest ahead.
    /// With `perSecond`, media datagrams go no faster than that.
    void Replay(std::vector<Delivery_t> const& plan, std::vector<uint16_t> const& ports, size_t step,
                std::function<void(size_t)> const& settle, double perSecond = 0) const;

    /// Sends `count` media datagrams more to each port, numbered on from the last, their packets all of PID 0x1ffe:
    /// they push out what a receiver holds back, and trail the stream. `perSecond` counts them over all ports, as
    /// Replay counts the media datagrams of all paths. `sent`, when given, is called after each datagram.
    void Flush(std::vector<uint16_t> const& ports, size_t count, double perSecond = 0,
               std::function<void()> const& sent = {}) const;

private:
    std::vector<Delivery_t> PlanPath(Path_t const& path, size_t index, std::vector<bool> const& spared,
                                     std::mt19937& random) const;

    std::vector<std::vector<Bytes>> m_Streams;
    std::vector<size_t> m_Order;
};

} // namespace Vyr::Test
