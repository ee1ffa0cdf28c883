#include "support/Bytes.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Paths.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"
#include "support/Witness.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/aac/Loas.h>
#include <vyr/es/audio/Eac3.h>
#include <vyr/es/audio/Mpeg2Audio.h>
#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/es/hevc/HevcDefragmenter.h>
#include <vyr/es/mpeg2/Mpeg2VideoDefragmenter.h>
#include <vyr/tsproc/container/TsToEsConverter.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>

// Transport packets of one PID, damaged as links and splicers damage them, through the converter into a framer: every
// unit that comes out is one that ffprobe lists in the clean stream, with its time or none, once and in order, and
// every one that arrived whole, among whole neighbours, comes out.

namespace Vyr::Test {
namespace {

constexpr unsigned PID = 0x100; // where ffmpeg puts the first stream
/// For each format and way of packing it.
constexpr uint32_t SEARCH_SEEDS = 200;

using MakeFramer = std::unique_ptr<Defragmenter> (*)();

template <typename Framer>
std::unique_ptr<Defragmenter> Make()
{
    return std::make_unique<Framer>();
}

struct Format {
    std::string name;
    MakeFramer makeFramer;
    std::string arguments;      ///< Of ffmpeg, for the encoding.
    std::string otherArguments; ///< The same codec in another format, for a change mid-stream.
    /// Units are whole frames; otherwise pictures, which a loss may cut short.
    bool isAudio = true;
    /// Frames of a PES packet after its first have a time.
    bool extrapolates = true;
    /// Frames that the framer hands on only once two more have followed.
    size_t confirmation = 1;
    /// Frames vary in size, so that the frames inside damaged bytes are counted by an estimate.
    bool sizeVaries = false;
};

struct Frame_t {
    size_t start; ///< In the elementary stream.
    size_t size;
    int64_t pts;
    bool beginsPes;
};

/// One encoding, as ffprobe lists its frames, and the part of the elementary stream that each packet carries.
struct Encoded_t {
    std::vector<TsPacket> packets; ///< Of the PID.
    std::vector<std::pair<size_t, size_t>> pieces;
    std::vector<size_t> pesStarts; ///< The packets that begin PES packets.
    Bytes stream;
    std::vector<Frame_t> frames;
};

/// The packets of the PID, without the frames.
Encoded_t Split(std::string const& path, unsigned pid)
{
    Encoded_t encoded;
    TsToEsConverter converter;
    size_t got = 0;
    converter.Subscribe([&](Fragment const& fragment) {
        Append(encoded.stream, fragment.GetData());
        got += fragment.GetSize();
    });
    for (TsPacket const& packet : SplitPackets(ReadFile(path))) {
        if (packet.GetPid() != pid)
            continue;
        got = 0;
        size_t const start = encoded.stream.size();
        converter.PutTsPacket(packet);
        if (packet.GetPayloadUnitStartIndicator())
            encoded.pesStarts.push_back(encoded.packets.size());
        encoded.packets.push_back(packet);
        encoded.pieces.emplace_back(start, got);
    }
    return encoded;
}

Encoded_t Encode(std::string const& arguments)
{
    std::string const path = Ffmpeg(arguments + " -f mpegts", "ts");
    Encoded_t encoded = Split(path, PID);
    std::set<size_t> pesPositions;
    for (size_t const index : encoded.pesStarts)
        pesPositions.insert(encoded.pieces[index].first);
    size_t start = 0;
    for (auto const& record : Ffprobe(path, "packet=pts,size", "-select_streams 0")) {
        size_t const size = std::stoull(record.at("size"));
        int64_t const pts = record.at("pts") == "N/A" ? -1 : std::stoll(record.at("pts"));
        encoded.frames.push_back({start, size, pts, pesPositions.contains(start)});
        start += size;
    }
    EXPECT_EQ(start, encoded.stream.size()) << arguments;
    return encoded;
}

/// A unit that a framer handed on.
struct Unit_t {
    Bytes data;
    int64_t pts;
};

/// A picture without the zeros about it, which a PES packet may give to its neighbour: the zero_byte of a start code
/// that ends the last one, or trailing_zero_8bits that begin the next (ITU-T H.265, B.2).
constexpr std::array<uint8_t, 3> START_CODE{0, 0, 1};

/// Within a start code's three bytes or the byte that names what follows it.
bool InStartCode(Bytes const& stream, size_t position)
{
    for (size_t at = position >= 3 ? position - 3 : 0; at <= position && at + 3 <= stream.size(); ++at)
        if (std::equal(START_CODE.begin(), START_CODE.end(), stream.begin() + ptrdiff_t(at)))
            return true;
    return false;
}

ByteView WithoutZerosAbout(ByteView bytes)
{
    while (bytes.size() > 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0)
        bytes = bytes.subspan(1);
    while (!bytes.empty() && bytes.back() == 0)
        bytes = bytes.first(bytes.size() - 1);
    return bytes;
}

/// With a `pace`, the converter is told that far apart that time has passed, as a container tells a PID that sends one
/// packet in a hold period.
std::vector<Unit_t> Frame(MakeFramer makeFramer, std::vector<TsPacket> const& packets, size_t pace = 0)
{
    std::vector<Unit_t> units;
    auto const framer = makeFramer();
    framer->Subscribe([&](AccessUnit const& unit) {
        units.push_back({ToBytes(unit.GetData()), unit.GetPts().IsValid() ? int64_t(unit.GetPts().GetBase()) : -1});
    });
    TsToEsConverter converter;
    converter.Subscribe([&](Fragment const& fragment) { framer->PutFragment(fragment); });
    for (size_t i = 0; i < packets.size(); ++i) {
        converter.PutTsPacket(packets[i]);
        if (pace != 0 && (i + 1) % pace == 0)
            converter.DrainStale();
    }
    converter.Drain();
    framer->Drain();
    return units;
}

TsPacket CopyOf(TsPacket const& packet)
{
    return TsPacket(ByteSlice::CopyOf(ByteView(packet.GetTsPacketPointer(), TsPacket::SIZE)));
}

/// An adaptation field alone, with a PCR, which takes no continuity count.
TsPacket PcrOnly(uint8_t counter, bool discontinuity)
{
    TsPacket packet;
    packet.InitHeader(PID, false, counter);
    packet.SetAdaptationFieldControl(TsPacket::AdaptationFieldControl_e::AdaptationOnly);
    packet.SetAdaptationFieldLength(TsPacket::MAX_PAYLOAD_SIZE - 1);
    packet.InitAdaptationFieldFlag();
    packet.SetPcrFlag(true);
    packet.SetDiscontinuityIndicator(discontinuity);
    std::fill_n(packet.GetTsPacketPointer() + 12, TsPacket::SIZE - 12, TsPacket::STUFFING_BYTE);
    return packet;
}

/// What a damaged run of packets delivers, and what of it a framer can know to be whole.
class Delivery {
public:
    /// A packet of an encoding as it was sent, or changed where its part of the stream is not.
    struct Sent_t {
        TsPacket packet;
        size_t source = 0;
        size_t index = SIZE_MAX; ///< SIZE_MAX for a packet that carries none of the stream.
        bool breaks = false;     ///< Its counter or its PES header was damaged, so the bytes about it are unsure.
        size_t cutAt = SIZE_MAX; ///< Where a damaged PES length ends the packet's bytes, in the stream.
        std::vector<std::pair<size_t, uint8_t>> flips{}; ///< Within its part of the stream, and the bits.
        /// Sent behind as many packets after it, with as many of those after it as `lateRun` says, where a reader of
        /// the counter takes them back into place.
        size_t lateBy = 0;
        size_t lateRun = 0;
    };

    Delivery(std::vector<Encoded_t const*> sources) : m_Sources(std::move(sources)) {}

    std::vector<Sent_t> sent;
    /// A frame's header was damaged where it stands, so that the frames that its bytes held are counted.
    bool isHeaderDamaged = false;

    /// Whether packets are missing, or one is out of place, where the counter runs on as if nothing were: a whole
    /// number of its periods, a copy or a stray that lands in line or on the last one's counter, or one whose counter
    /// the next packet of the stream continues, or a run of them longer than a reader holds, or one held at the end of
    /// the input; or a join whose counters run on; or the stream's own run, no longer than a reader holds, between two
    /// losses that together bring the counter back to where it stood before them, so that the run reads as strays. No
    /// reader of packets can tell.
    /// Why, or null where a reader can tell every break.
    char const* UnseenBreak() const
    {
        Sent_t const* last = nullptr;  // of the stream
        Sent_t const* first = nullptr; // with a payload
        size_t taken = 0;              // of the stream
        struct Odd_t {
            uint8_t counter;
            bool isEarly; ///< Ahead of the stream, which will pass it.
        };
        std::vector<Odd_t> odd; // those that came since, and may be held
        size_t run = 0;         // of counters that follow on, to the newest odd one
        // The last of the stream before its latest loss, and how many of it have come in turn since.
        Sent_t const* beforeLoss = nullptr;
        size_t since = 0;
        auto const follows = [](uint8_t counter, uint8_t before) { return counter == (before + 1) % 16; };
        for (auto const& item : sent) {
            if (item.packet.GetPayloadSize() == 0)
                continue;
            if (!first)
                first = &item;
            uint8_t const counter = item.packet.GetContinuityCounter();
            bool const isInPlace = last && item.source == last->source && item.index == last->index + 1;
            bool const followsOdd =
                std::ranges::any_of(odd, [&](Odd_t const& before) { return follows(counter, before.counter); });
            bool const followsNewest = !odd.empty() && follows(counter, odd.back().counter);
            if (item.index != SIZE_MAX) {
                // A stray before the stream's first is what a reader takes for the stream, until more of the stream
                // has come than it holds.
                Sent_t const* const before =
                    ++taken <= ContinuityCheck::MAX_HELD && first->index == SIZE_MAX ? first : last;
                if (followsOdd)
                    return "the stream's next follows an odd one";
                if (before && (before != last || !isInPlace) && follows(counter, before->packet.GetContinuityCounter()))
                    return before != last ? "a stray before the first, which the stream's counter continues"
                           : item.source != before->source ? "a join whose counters run on"
                                                           : "the counter runs on across a loss of whole periods";
                // A run as short as a reader holds reads as strays where the next loss brings the counter back to
                // where it was before the run: the losses read as whole periods.
                if (last && !isInPlace && beforeLoss && since <= ContinuityCheck::MAX_HELD &&
                    follows(counter, beforeLoss->packet.GetContinuityCounter()))
                    return "a second loss brings the counter back to where it stood before the run after the first";
                if (last && !isInPlace)
                    std::tie(beforeLoss, since) = std::pair(last, 0);
                ++since;
                last = &item;
                // Those that the stream will reach are kept, and dropped as it passes them.
                std::erase_if(odd, [&](Odd_t const& each) {
                    size_t const ahead = (each.counter + 16 - counter) % 16;
                    return ahead == 0 || ahead > ContinuityCheck::EARLY_REACH;
                });
                for (Odd_t& each : odd)
                    each.isEarly = true;
                run = 0;
                continue;
            }
            // A stray on the last one's counter reads as the packet after fifteen lost ones.
            bool const isOnLast =
                last && counter == last->packet.GetContinuityCounter() && !IsCopy(last->packet, item.packet);
            if (last && isOnLast)
                return "an odd one on the last one's counter";
            if (last && follows(counter, last->packet.GetContinuityCounter()))
                return "an odd one on the counter that the stream's next takes";
            if (last && followsOdd && !followsNewest)
                return "an odd one follows an older odd one";
            if (last && followsNewest && run == ContinuityCheck::MAX_HELD)
                return "a run of odd ones longer than a reader holds";
            run = followsNewest ? run + 1 : 1;
            if (odd.push_back({counter, false}); odd.size() > ContinuityCheck::MAX_HELD)
                odd.erase(odd.begin());
        }
        // Those held at the end are passed on as following a loss: the stream's own, as far as the counter can tell.
        return std::ranges::any_of(odd, [](Odd_t const& each) { return !each.isEarly; }) ? "odd ones end the input"
                                                                                         : nullptr;
    }

    std::vector<TsPacket> Packets() const
    {
        std::vector<TsPacket> packets;
        for (auto const& item : sent)
            packets.push_back(item.packet);
        for (size_t i = 0; i < sent.size(); ++i)
            if (sent[i].lateBy > 0)
                std::rotate(packets.begin() + ptrdiff_t(i), packets.begin() + ptrdiff_t(i + sent[i].lateRun),
                            packets.begin() + ptrdiff_t(i + sent[i].lateRun + sent[i].lateBy));
        return packets;
    }

    /// Frames that the delivery carried, each as it arrived: its bytes came in order without a gap, in runs of packets
    /// that follow one another. Frames that the damage changed in their bytes keep the changes; `intact` tells those
    /// whose runs were clean.
    struct Arrival_t {
        using Received = std::map<std::pair<size_t, size_t>, Bytes>;
        Received received; ///< By source and frame.
        std::set<std::pair<size_t, size_t>> intact;
        /// With prefixes: the pieces of a frame that runs began inside of, after a loss took what came before.
        std::map<std::pair<size_t, size_t>, std::vector<Bytes>> tails;
    };

    /// With `prefixes`, also the part of a frame that a run began and did not finish, or finished and did not begin.
    Arrival_t Arrivals(bool prefixes) const
    {
        // What the converter passes on: from the first unit start, and not what a PES packet's length cuts off.
        std::vector<Carried_t> carried;
        std::map<size_t, std::pair<size_t, size_t>> cut; // by source
        bool begun = false;
        Sent_t const* last = nullptr; // with a payload
        for (auto const& item : sent) {
            if (item.packet.GetPayloadSize() == 0)
                continue;
            // Which the converter drops, as it does either copy of one whose counter was damaged
            bool const isCopy =
                last &&
                (IsCopy(last->packet, item.packet) ||
                 (item.source == last->source && item.index == last->index &&
                  std::equal(last->packet.GetTsPacketPointer() + 4, last->packet.GetTsPacketPointer() + TsPacket::SIZE,
                             item.packet.GetTsPacketPointer() + 4)));
            last = &item;
            if (item.index == SIZE_MAX || isCopy)
                continue;
            begun |= item.packet.GetPayloadUnitStartIndicator();
            auto [start, size] = m_Sources[item.source]->pieces[item.index];
            if (item.packet.GetPayloadUnitStartIndicator())
                cut.erase(item.source);
            if (item.cutAt != SIZE_MAX)
                cut[item.source] = {item.cutAt, SIZE_MAX};
            size_t end = start + size;
            if (auto const found = cut.find(item.source); found != cut.end())
                end = std::max(start, std::min(end, found->second.first));
            if (begun && end > start)
                carried.push_back({&item, start, end});
        }
        Arrival_t arrival;
        for (size_t first = 0, i = 1; i <= carried.size(); ++i) {
            if (i < carried.size() && Follows(carried[i - 1], carried[i]))
                continue;
            AddRun(std::span(carried).subspan(first, i - first), prefixes, arrival);
            first = i;
        }
        return arrival;
    }

private:
    struct Carried_t {
        Sent_t const* sent;
        size_t start; ///< Of what the converter passes on of it.
        size_t end;
    };

    /// On one counter, with one payload but for a byte in 16, as a bit error in either copy leaves it.
    static bool IsCopy(TsPacket const& first, TsPacket const& second)
    {
        if (first.GetContinuityCounter() != second.GetContinuityCounter() ||
            first.GetPayloadSize() != second.GetPayloadSize())
            return false;
        size_t const size = first.GetPayloadSize();
        uint8_t const* const ours = first.GetTsPacketPointer() + TsPacket::SIZE - size;
        uint8_t const* const theirs = second.GetTsPacketPointer() + TsPacket::SIZE - size;
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i)
            wrong += ours[i] != theirs[i] ? 1 : 0;
        return wrong * 16 <= size;
    }

    static bool Follows(Carried_t const& before, Carried_t const& after)
    {
        return before.sent->source == after.sent->source && after.sent->index == before.sent->index + 1 &&
               after.start == before.end;
    }

    void AddRun(std::span<Carried_t const> run, bool prefixes, Arrival_t& arrival) const
    {
        if (run.empty())
            return;
        size_t const source = run.front().sent->source;
        Encoded_t const& encoded = *m_Sources[source];
        size_t const from = run.front().start;
        size_t const to = run.back().end;
        Bytes bytes = ToBytes(ByteView(encoded.stream).subspan(from, to - from));
        std::set<size_t> changed; // and the bytes about a packet whose header was damaged
        for (Carried_t const& item : run) {
            size_t const start = encoded.pieces[item.sent->index].first;
            for (auto const& [offset, bits] : item.sent->flips) {
                if (start + offset < item.end) {
                    bytes[start + offset - from] ^= bits;
                    changed.insert(start + offset);
                }
            }
            if (item.sent->breaks) {
                changed.insert(item.start);
                changed.insert(item.end - 1);
                if (item.start > from)
                    changed.insert(item.start - 1);
                if (item.end < to)
                    changed.insert(item.end);
            }
        }
        for (size_t f = 0; f < encoded.frames.size(); ++f) {
            Frame_t const& frame = encoded.frames[f];
            bool const isWhole = frame.start >= from && frame.start + frame.size <= to;
            if (prefixes && frame.start < from && frame.start + frame.size > from) { // and its end, lacking its head
                arrival.tails[{source, f}].push_back(
                    ToBytes(ByteView(bytes).first(std::min(frame.start + frame.size, to) - from)));
                arrival.received.try_emplace({source, f});
                continue;
            }
            if (!isWhole && !(prefixes && frame.start >= from && frame.start < to))
                continue;
            size_t const size = std::min(frame.size, to - frame.start);
            arrival.received[{source, f}] = ToBytes(ByteView(bytes).subspan(frame.start - from, size));
            if (isWhole && changed.lower_bound(frame.start) == changed.lower_bound(frame.start + frame.size))
                arrival.intact.insert({source, f});
        }
    }

    std::vector<Encoded_t const*> m_Sources;
};

/// A damaged length that ends on a later frame's sync word makes one frame of the frames up to it, and a damaged
/// stream type joins an E-AC-3 frame to the slice before it, since nothing tells them from true ones: the frames that
/// `data` so joins from `from` on, one of them damaged, or none.
std::vector<std::pair<size_t, size_t>>
FramesJoined(Bytes const& data, Delivery::Arrival_t::Received::const_iterator from, Delivery::Arrival_t const& arrival)
{
    for (auto first = from; first != arrival.received.end(); ++first) {
        if (!std::equal(first->second.begin(), first->second.end(), data.begin(), data.end()) &&
            !(first->second.size() < data.size() &&
              std::equal(first->second.begin(), first->second.end(), data.begin())))
            continue;
        Bytes joined;
        std::vector<std::pair<size_t, size_t>> keys;
        bool isDamaged = false;
        auto [source, index] = first->first;
        for (auto frame = first;
             frame != arrival.received.end() && joined.size() < data.size() && frame->first == std::pair(source, index);
             ++frame, ++index) {
            Append(joined, frame->second);
            keys.push_back(frame->first);
            isDamaged |= !arrival.intact.contains(frame->first);
        }
        if (isDamaged && keys.size() > 1 && joined == data)
            return keys;
    }
    return {};
}

class FramingThroughDamage : public ::testing::TestWithParam<Format> {
protected:
    Encoded_t const& Source(size_t layout, bool other) const
    {
        static std::map<std::string, Encoded_t> cache;
        Format const& format = GetParam();
        std::string const arguments =
            (format.isAudio ? "-f lavfi -i anoisesrc=d=3:c=pink:seed=" + std::to_string(layout + 1) + " "
                            : "-f lavfi -i testsrc2=s=320x240:r=25:d=3 ") +
            (other ? format.otherArguments + " -output_ts_offset 100" : format.arguments) +
            (format.isAudio ? " -pes_payload_size " + std::to_string(PES_SIZES[layout]) : "");
        auto const found = cache.find(arguments);
        return found != cache.end() ? found->second : cache.emplace(arguments, Encode(arguments)).first->second;
    }

    /// One to six frames to a PES packet.
    static constexpr size_t PES_SIZES[] = {0, 700, 2930};
};

/// What a seed does to the packets.
Delivery Damage(std::vector<Encoded_t const*> const& sources, uint32_t seed, bool isAudio, std::string& told)
{
    std::mt19937 random(seed);
    auto const pick = [&](size_t count) { return count == 0 ? 0 : size_t(random() % count); };
    Encoded_t const& first = *sources[0];
    Delivery delivery(sources);
    size_t const count = first.packets.size();
    for (size_t i = 0; i < count; ++i)
        delivery.sent.push_back({CopyOf(first.packets[i]), 0, i});

    // Cut and joined mid-unit, to the same codec in another format and on another time base
    if (seed % 8 == 7) {
        Encoded_t const& other = *sources[1];
        size_t const cut = count / 4 + pick(count / 2);
        size_t join = pick(other.packets.size() / 2);
        delivery.sent.resize(cut);
        bool const flagged = seed % 16 == 15; // the splicer says so on the packet after the cut
        // or on the first packet of the other stream, where that has room for the flag
        bool const flagsFirst = flagged && seed % 32 == 31;
        while (flagsFirst && join + 1 < other.packets.size() &&
               !(other.packets[join].GetAdaptationFieldControl() ==
                     TsPacket::AdaptationFieldControl_e::AdaptationAndPayload &&
                 other.packets[join].GetTsPacketPointer()[4] > 0)) // the flags follow the length
            ++join;
        for (size_t i = join; i < other.packets.size(); ++i) {
            delivery.sent.push_back({CopyOf(other.packets[i]), 1, i});
            if (flagsFirst && i == join)
                delivery.sent.back().packet.SetDiscontinuityIndicator(true);
            else if (flagged && i == join)
                delivery.sent.insert(delivery.sent.end() - 1, {PcrOnly(other.packets[i].GetContinuityCounter(), true)});
        }
        told += "joined at " + std::to_string(cut) + " to " + std::to_string(join) +
                (flagsFirst ? " flagging its first"
                 : flagged  ? " flagged"
                            : "") +
                "; ";
    }

    for (size_t events = 1 + pick(3); events > 0; --events) {
        auto& sent = delivery.sent;
        size_t const at = pick(sent.size());
        if (sent[at].index == SIZE_MAX)
            continue;
        Encoded_t const& encoded = *sources[sent[at].source];
        switch (pick(7)) {
        case 0:
        case 1: { // a run of losses at a place of one kind
            size_t length = 1;
            switch (pick(4)) {
            case 0: break;
            case 1: length = 1 + pick(40); break;
            case 2: length = 16 * (1 + pick(3)) + pick(3) - 1; break; // about the counter's period
            case 3: length = 1 + pick(3); break;
            }
            size_t start = at;
            auto const pes = std::ranges::upper_bound(encoded.pesStarts, sent[at].index);
            switch (pick(4)) {
            case 0: break; // the middle
            case 1:        // the PES header
                if (pes != encoded.pesStarts.begin())
                    start = at - (sent[at].index - pes[-1]);
                break;
            case 2: // the last of a PES packet
                if (pes != encoded.pesStarts.end() && *pes > sent[at].index + 1)
                    start = std::min(sent.size() - 1, at + (*pes - sent[at].index - 1));
                break;
            case 3: // the first after the header
                if (pes != encoded.pesStarts.begin())
                    start = at - (sent[at].index - pes[-1]) + 1;
                break;
            }
            start = std::min(start, sent.size() - 1);
            length = std::min(length, sent.size() - start);
            sent.erase(sent.begin() + ptrdiff_t(start), sent.begin() + ptrdiff_t(start + length));
            told += "lost " + std::to_string(length) + " at " + std::to_string(start) + "; ";
            break;
        }
        case 2: { // a copy at once, which the counter tells; or, each costing only itself, a copy up to 30 later, a
                  // packet out of its place, by 1 to 20, or up to three that stray in from another stream on the PID
            if (pick(2) == 0) {
                auto copy = sent[at];
                copy.packet = CopyOf(copy.packet);
                sent.insert(sent.begin() + ptrdiff_t(at + 1), copy);
                told += "copied " + std::to_string(at) + " at once; ";
                break;
            }
            auto stray = sent[at];
            stray.packet = CopyOf(stray.packet);
            stray.index = SIZE_MAX;
            switch (pick(3)) {
            case 0: {
                size_t const to = std::min(sent.size(), at + 2 + pick(29));
                sent.insert(sent.begin() + ptrdiff_t(to), stray);
                told += "copied " + std::to_string(at) + " to " + std::to_string(to) + "; ";
                break;
            }
            case 1: {
                size_t const by = 1 + pick(20);
                size_t const run = std::min(1 + pick(ContinuityCheck::MAX_HELD), sent.size() - at);
                if (by <= ContinuityCheck::MAX_HELD) { // those after it take it back into place
                    sent[at].lateRun = run;
                    sent[at].lateBy = std::min(by, sent.size() - at - run);
                    told +=
                        std::to_string(run) + " from " + std::to_string(at) + " late by " + std::to_string(by) + "; ";
                    break;
                }
                // Their places pass without them, as a loss, and they come where the counter has moved on.
                std::vector<Delivery::Sent_t> late(sent.begin() + ptrdiff_t(at), sent.begin() + ptrdiff_t(at + run));
                for (Delivery::Sent_t& each : late) {
                    each.packet = CopyOf(each.packet);
                    each.index = SIZE_MAX;
                }
                sent.erase(sent.begin() + ptrdiff_t(at), sent.begin() + ptrdiff_t(at + run));
                size_t const to = std::min(sent.size(), at + by);
                sent.insert(sent.begin() + ptrdiff_t(to), late.begin(), late.end());
                told +=
                    std::to_string(run) + " from " + std::to_string(at) + " displaced to " + std::to_string(to) + "; ";
                break;
            }
            case 2: {
                // As another stream's, whose counters follow on, or damaged anyhow
                size_t const count = 1 + pick(3);
                bool const isRun = pick(2) == 0;
                uint8_t const first = uint8_t(pick(16));
                for (size_t i = 0; i < count; ++i) {
                    stray.packet = CopyOf(stray.packet);
                    stray.packet.SetContinuityCounter(uint8_t(isRun ? (first + i) % 16 : pick(16)));
                    stray.packet.SetPayloadUnitStartIndicator(pick(2) == 0);
                    uint8_t* const payload =
                        stray.packet.GetTsPacketPointer() + TsPacket::SIZE - stray.packet.GetPayloadSize();
                    std::generate_n(payload, stray.packet.GetPayloadSize(), [&] { return uint8_t(random()); });
                    sent.insert(sent.begin() + ptrdiff_t(at + i), stray);
                }
                told += std::to_string(count) + (isRun ? " foreign in a run at " : " foreign at ") +
                        std::to_string(at) + "; ";
                break;
            }
            }
            break;
        }
        case 3: { // bit errors in the stream's bytes: a frame's header, the head of a NAL unit or slice, or payload
            auto const [start, size] = encoded.pieces[sent[at].index];
            if (size == 0)
                break;
            auto const frame = std::ranges::upper_bound(encoded.frames, start, {}, &Frame_t::start);
            size_t offset = pick(size);
            if (!isAudio) {
                ByteView const piece = ByteView(encoded.stream).subspan(start, size);
                auto const code = std::ranges::search(piece.subspan(offset / 2), START_CODE);
                if (pick(2) == 0 && !code.empty())
                    offset = size_t(code.end() - piece.begin()) + 1 + pick(6);
                // A damaged start code joins two pictures, or hides one, and nothing in a framer can tell.
                if (offset >= size || InStartCode(encoded.stream, start + offset))
                    break;
            } else if (pick(2) == 0 && frame != encoded.frames.end() && frame->start < start + size) {
                offset = frame->start - start + pick(std::min<size_t>(4, start + size - frame->start));
                delivery.isHeaderDamaged = true;
            }
            uint8_t const bits = uint8_t(1 << pick(8));
            uint8_t* const payload = sent[at].packet.GetTsPacketPointer() + TsPacket::SIZE - size;
            payload[offset] ^= bits;
            sent[at].flips.emplace_back(offset, bits);
            told += "flipped " + std::to_string(offset) + " of " + std::to_string(at) + "; ";
            break;
        }
        case 4: { // a bit error in a PES packet's length or in a counter
            auto& packet = sent[at].packet;
            size_t const payloadStart = TsPacket::SIZE - packet.GetPayloadSize();
            if (packet.GetPayloadUnitStartIndicator() && pick(2) == 0) {
                uint8_t* const pes = packet.GetTsPacketPointer() + payloadStart;
                pes[4 + pick(2)] ^= uint8_t(1 << pick(8));
                size_t const headerSize = 9 + pes[8];
                size_t const packetSize = 6 + LoadBe16(pes + 4);
                // The converter cuts only the packet that holds the header.
                auto const [start, size] = encoded.pieces[sent[at].index];
                if (packetSize > headerSize && packetSize - headerSize < size)
                    sent[at].cutAt = start + packetSize - headerSize;
            } else
                packet.SetContinuityCounter(uint8_t(packet.GetContinuityCounter() ^ (1 << pick(4))));
            sent[at].breaks = true;
            told += (sent[at].cutAt != SIZE_MAX ? "length of " : "header of ") + std::to_string(at) + "; ";
            break;
        }
        case 5: { // packets with a PCR alone, with or without a discontinuity flag
            uint8_t const counter = at > 0 ? sent[at - 1].packet.GetContinuityCounter() : 0;
            sent.insert(sent.begin() + ptrdiff_t(at), {PcrOnly(counter, pick(2) == 0)});
            told += "PCR at " + std::to_string(at) + "; ";
            break;
        }
        case 6: { // the stream ends early, or its first packets are missing
            if (pick(2) == 0)
                sent.resize(sent.size() - pick(sent.size() / 8));
            else
                sent.erase(sent.begin(), sent.begin() + ptrdiff_t(pick(sent.size() / 8)));
            told += "trimmed; ";
            break;
        }
        }
    }
    return delivery;
}

/// Fails unless each unit is a frame that arrived, in order, with its own time or none, and each frame that arrived
/// whole among whole ones came out. Counts the runs that met a limit of framing by sync words in `limited`.
size_t Check(Format const& format, std::vector<Encoded_t const*> const& sources, Delivery const& delivery,
             std::vector<Unit_t> const& units, std::string const& trace, size_t& limited)
{
    auto const arrival = delivery.Arrivals(!format.isAudio);
    size_t failures = 0;
    bool isEstimated = format.sizeVaries && delivery.isHeaderDamaged;
    bool isLimited = false;
    // Each unit is a frame that arrived, in order, with its own time or none.
    auto next = arrival.received.begin();
    std::set<std::pair<size_t, size_t>> out;
    for (size_t u = 0; u < units.size(); ++u) {
        auto const& unit = units[u];
        auto const data = WithoutZerosAbout(unit.data);
        // Of a damaged picture, what follows a loss from a start code at which a picture may begin; the picture's head
        // may have come out before it.
        auto const isRestOf = [&](auto const& item) {
            if (arrival.intact.contains(item.first) || data.size() < 4 ||
                !std::ranges::equal(data.first(3), START_CODE))
                return false;
            auto const tails = arrival.tails.find(item.first);
            return !std::ranges::search(WithoutZerosAbout(item.second), data).empty() ||
                   (tails != arrival.tails.end() && std::ranges::any_of(tails->second, [&](Bytes const& tail) {
                        return !std::ranges::search(WithoutZerosAbout(tail), data).empty();
                    }));
        };
        auto found = std::find_if(next, arrival.received.end(), [&](auto const& item) {
            if (format.isAudio)
                return item.second == unit.data;
            auto const picture = WithoutZerosAbout(item.second);
            return (!picture.empty() && picture.size() >= data.size() &&
                    std::ranges::equal(data, picture.first(data.size()))) ||
                   isRestOf(item);
        });
        if (!format.isAudio && next != arrival.received.begin() && isRestOf(*std::prev(next)))
            found = std::prev(next);
        if (auto const joined = format.isAudio && found == arrival.received.end()
                                    ? FramesJoined(unit.data, next, arrival)
                                    : std::vector<std::pair<size_t, size_t>>();
            !joined.empty()) {
            isLimited = isEstimated = true; // and the frames after it are timed from its one duration
            out.insert(joined.begin(), joined.end());
            next = std::next(arrival.received.find(joined.back()));
            continue;
        }
        if (found == arrival.received.end()) {
            ADD_FAILURE() << trace << "unit " << u << " of " << unit.data.size() << " bytes at " << unit.pts
                          << " was never sent whole";
            ++failures;
            break;
        }
        auto const [source, index] = found->first;
        int64_t const pts = sources[source]->frames[index].pts;
        if (unit.pts != -1 && unit.pts != pts && isEstimated)
            isLimited = true;
        else if (unit.pts != -1 && unit.pts != pts) {
            ADD_FAILURE() << trace << "frame " << index << " of " << source << " at " << unit.pts << " instead of "
                          << pts;
            ++failures;
        }
        out.insert(found->first);
        next = std::next(found);
    }
    limited += isLimited ? 1 : 0;
    // Each that arrived whole among whole ones comes out.
    for (auto const& [key, bytes] : arrival.received) {
        auto const [source, index] = key;
        bool whole = true;
        for (size_t near = index >= format.confirmation ? index - format.confirmation : 0;
             near <= index + format.confirmation; ++near)
            whole &= near >= sources[source]->frames.size() || arrival.intact.contains({source, near});
        if (whole && !out.contains(key)) {
            ADD_FAILURE() << trace << "frame " << index << " of " << source << " arrived whole but is lost";
            ++failures;
            break;
        }
    }
    return failures;
}

TEST_P(FramingThroughDamage, EveryUnitIsOneSentWithItsTimeOrNone)
{
    Format const& format = GetParam();
    for (size_t layout = 0; layout < (format.isAudio ? std::size(PES_SIZES) : 1); ++layout) {
        std::vector<Encoded_t const*> const sources{&Source(layout, false), &Source(layout, true)};
        // The clean run gives what ffprobe lists.
        for (size_t s = 0; s < sources.size(); ++s) {
            auto const units = Frame(format.makeFramer, sources[s]->packets);
            ASSERT_EQ(units.size(), sources[s]->frames.size()) << layout << " " << s;
            for (size_t i = 0; i < units.size(); ++i) {
                Frame_t const& frame = sources[s]->frames[i];
                if (format.isAudio) {
                    ASSERT_EQ(units[i].data.size(), frame.size) << i << " of " << units.size();
                } else {
                    auto const picture = ByteView(sources[s]->stream).subspan(frame.start, frame.size);
                    ASSERT_TRUE(std::ranges::equal(WithoutZerosAbout(units[i].data), WithoutZerosAbout(picture)))
                        << i << " of " << units.size();
                }
                if (format.extrapolates || frame.beginsPes) {
                    ASSERT_EQ(units[i].pts, frame.pts) << i;
                }
            }
        }

        size_t failures = 0, limited = 0;
        std::map<std::string, size_t> unseen; // by reason
        for (uint32_t seed = 1; seed <= SEARCH_SEEDS && failures < 3; ++seed) {
            std::string told;
            Delivery const delivery = Damage(sources, seed, format.isAudio, told);
            if (char const* const reason = delivery.UnseenBreak()) {
                ++unseen[reason];
                continue;
            }
            // A third of the seeds as on a PID that sends a packet or two in each hold period of a multiplex
            size_t const pace = seed % 3 == 0 ? 3 : 0;
            auto const units = Frame(format.makeFramer, delivery.Packets(), pace);
            std::string const trace = "layout " + std::to_string(layout) + ", seed " + std::to_string(seed) + ": " +
                                      (pace != 0 ? "paced; " : "") + told;

            failures += Check(format, sources, delivery, units, trace, limited);
        }
        // The limits of framing by sync words: seen, but rare. Those of counters are what no reader can tell.
        EXPECT_LE(limited, SEARCH_SEEDS / 20) << "seeds";
        for (auto const& [reason, seeds] : unseen)
            std::cout << "layout " << layout << ", not checked: " << reason << ", " << seeds << " seeds\n";
    }
}

Format const FORMATS[] = {
    {"Adts", Make<AdtsDefragmenter>, "-ac 2 -c:a aac", "-ar 32000 -ac 1 -c:a aac", true, true, 1, true},
    {"Adts32kMono", Make<AdtsDefragmenter>, "-ar 32000 -ac 1 -c:a aac", "-ac 6 -c:a aac -aac_coder fast", true, true, 1,
     true},
    {"Latm", Make<LoasDefragmenter>, "-ac 2 -c:a aac -mpegts_flags latm", "-ar 24000 -ac 1 -c:a aac -mpegts_flags latm",
     true, false, 2, true},
    {"Mpeg1Layer2", Make<Mpeg2AudioDefragmenter>, "-ac 2 -c:a mp2 -b:a 384k", "-ar 22050 -ac 1 -c:a mp2 -b:a 48k"},
    {"Mpeg1Layer2At44k", Make<Mpeg2AudioDefragmenter>, "-ar 44100 -ac 2 -c:a mp2 -b:a 256k", "-ac 1 -c:a mp2 -b:a 64k"},
    {"Mpeg1Layer3", Make<Mpeg2AudioDefragmenter>, "-ar 44100 -ac 2 -c:a libmp3lame -b:a 128k",
     "-ar 22050 -ac 1 -c:a libmp3lame -b:a 64k"},
    {"Mpeg1Layer3Vbr", Make<Mpeg2AudioDefragmenter>, "-ac 2 -c:a libmp3lame -q:a 4", "-ar 32000 -ac 1 -c:a libmp3lame",
     true, true, 1, true},
    {"Ac3", Make<Eac3Defragmenter>, "-ac 6 -c:a ac3 -b:a 384k", "-ar 44100 -ac 2 -c:a ac3 -b:a 192k"},
    {"Eac3", Make<Eac3Defragmenter>, "-ac 2 -c:a eac3 -b:a 128k", "-ac 6 -c:a eac3 -b:a 384k"},
    {"Avc", Make<AvcDefragmenter>, "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p",
     "-c:v libx264 -g 25 -bf 0 -s 176x144 -pix_fmt yuv420p", false},
    {"Hevc", Make<HevcDefragmenter>, "-c:v libx265 -x265-params keyint=12:open-gop=1:repeat-headers=1:log-level=0",
     "-c:v libx265 -s 176x144 -x265-params keyint=25:log-level=0", false},
    {"Mpeg2Video", Make<Mpeg2VideoDefragmenter>, "-c:v mpeg2video -g 12 -bf 2", "-c:v mpeg2video -g 25 -s 176x144",
     false},
};

INSTANTIATE_TEST_SUITE_P(, FramingThroughDamage, ::testing::ValuesIn(FORMATS),
                         [](auto const& info) { return info.param.name; });

Format const& Named(std::string const& name)
{
    return *std::ranges::find(FORMATS, name, &Format::name);
}

// One packet lost at each place in turn of broadcasts, whose frames a clean run finds as ffprobe lists them.
TEST(BroadcastFraming, OneLostPacketCostsOnlyTheFramesThatItCarried)
{
    struct Broadcast {
        char const* capture;
        unsigned pid;
        Format format;
    };
    Broadcast const broadcasts[] = {
        {"dvb-hd.ts", 130, Named("Eac3")},
        {"dvb-hd.ts", 131, Named("Eac3")},
        {"dvb-multiplex.ts", 650, Named("Mpeg1Layer2")},
    };
    for (auto const& [capture, pid, format] : broadcasts) {
        VYR_REQUIRE_CAPTURE(capture);
        std::string const path = CapturePath(capture);
        SCOPED_TRACE(capture + (" PID " + std::to_string(pid)));
        Encoded_t recorded = Split(path, pid);
        auto const clean = Frame(format.makeFramer, recorded.packets);
        std::set<size_t> pesPositions;
        for (size_t const index : recorded.pesStarts)
            pesPositions.insert(recorded.pieces[index].first);
        size_t at = 0;
        for (Unit_t const& unit : clean) {
            at = size_t(std::search(recorded.stream.begin() + ptrdiff_t(at), recorded.stream.end(), unit.data.begin(),
                                    unit.data.end()) -
                        recorded.stream.begin());
            recorded.frames.push_back({at, unit.data.size(), unit.pts, pesPositions.contains(at)});
            at += unit.data.size();
        }
        // ffprobe lists the same frames with the same times, and perhaps some at the ends that a clean run cuts short;
        // the first frame too has its time, as the first to begin in its PES packet, though that begins inside another.
        auto const probed = Ffprobe(path, "packet=pts,size", "-select_streams i:" + std::to_string(pid));
        ASSERT_FALSE(clean.empty());
        ASSERT_NE(clean.front().pts, -1);
        auto const found = std::ranges::find_if(
            probed, [&](auto const& record) { return record.at("pts") == std::to_string(clean.front().pts); });
        ASSERT_GE(size_t(probed.end() - found), clean.size());
        for (size_t i = 0; i < clean.size(); ++i) { // ffprobe joins the bytes before the first frame to it
            size_t const joined = i == 0 ? recorded.frames.front().start : 0;
            EXPECT_EQ(std::to_string(clean[i].data.size() + joined), found[ptrdiff_t(i)].at("size")) << i;
            EXPECT_EQ(clean[i].pts, std::stoll(found[ptrdiff_t(i)].at("pts"))) << i;
        }

        size_t failures = 0, limited = 0;
        for (size_t lost = 0; lost < recorded.packets.size() && failures < 3; ++lost) {
            Delivery delivery({&recorded});
            for (size_t i = 0; i < recorded.packets.size(); ++i)
                if (i != lost)
                    delivery.sent.push_back({recorded.packets[i], 0, i});
            failures += Check(format, {&recorded}, delivery, Frame(format.makeFramer, delivery.Packets()),
                              "lost " + std::to_string(lost) + ": ", limited);
        }
        EXPECT_EQ(limited, 0U);
    }
}

} // namespace
} // namespace Vyr::Test
