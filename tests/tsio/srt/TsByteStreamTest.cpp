#include "adapters/srt/TsByteStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace Vyr::Test {
namespace {

constexpr size_t PACKET = TsPacket::SIZE;

/// Packets that carry their number, and no byte 0x47 but their sync bytes.
std::vector<uint8_t> NumberedPackets(size_t count)
{
    std::vector<uint8_t> stream(count * PACKET);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* const packet = stream.data() + i * PACKET;
        packet[0] = TsPacket::SYNC_BYTE;
        for (size_t k = 1; k < PACKET; ++k)
            packet[k] = uint8_t(k <= 3 ? i >> (6 * (k - 1)) & 0x3f : (i * 7 + k) & 0x3f);
    }
    return stream;
}

size_t NumberOf(uint8_t const* packet)
{
    return size_t(packet[1]) | size_t(packet[2]) << 6 | size_t(packet[3]) << 12;
}

/// Which packets a reader of the stream recovers: in each stretch of bytes that arrived without a loss between them,
/// from the first packet whose sync byte and those of the two after it are there, on through every packet that is
/// there whole and begins with its sync byte; after a packet that does not, from the next that is so confirmed.
std::vector<size_t> Recoverable(std::vector<uint8_t> const& received, std::vector<std::optional<size_t>> const& stretch)
{
    size_t const count = received.size() / PACKET;
    auto const inStretch = [&](size_t position, size_t of) {
        return position < received.size() && stretch[position] == of;
    };
    auto const synced = [&](size_t position, size_t of) {
        return inStretch(position, of) && received[position] == TsPacket::SYNC_BYTE;
    };
    std::vector<size_t> recovered;
    std::optional<size_t> aligned; // the stretch in which the reader is aligned
    for (size_t i = 0; i < count; ++i) {
        size_t const start = i * PACKET;
        if (!stretch[start]) {
            aligned.reset();
            continue;
        }
        size_t const of = *stretch[start];
        if (aligned != of)
            aligned.reset();
        if (aligned && !synced(start, of))
            aligned.reset();
        else if (!aligned && synced(start, of) && synced(start + PACKET, of) && synced(start + 2 * PACKET, of))
            aligned = of;
        if (aligned && inStretch(start + PACKET - 1, of))
            recovered.push_back(i);
    }
    return recovered;
}

// Messages of every size, lost alone or in runs, and sync bytes lost to bit errors; subscribers that keep what they
// are given, or not.
TEST(TsByteStream, RecoversEveryPacketThatArrivedWholeAndNoOther)
{
    for (unsigned seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto const chance = [&](double p) { return std::uniform_real_distribution<double>()(random) < p; };
        size_t const count = std::uniform_int_distribution<size_t>(20, 600)(random);
        std::vector<uint8_t> received = NumberedPackets(count);
        std::array<size_t, 7> const largest{1456, 1316, 1000, 376, 188, 100, 7};
        size_t const maxSize = largest[seed % largest.size()];
        bool const fixedSize = chance(0.5);
        double const lossRate = std::uniform_real_distribution(0.0, 0.2)(random);
        double const errorRate = std::uniform_real_distribution(0.0, 0.02)(random);
        bool const keep = chance(0.5);

        std::vector<std::optional<size_t>> stretch(received.size());
        TsByteStream stream;
        std::vector<ByteSlice> kept;
        std::vector<std::vector<uint8_t>> delivered;
        size_t stretches = 0;
        bool follows = false;
        for (size_t offset = 0; offset < received.size();) {
            size_t const size =
                std::min(fixedSize ? maxSize : std::uniform_int_distribution<size_t>(1, maxSize)(random),
                         received.size() - offset);
            if (chance(lossRate)) {
                follows = false;
                offset += size;
                continue;
            }
            if (!follows)
                ++stretches;
            for (size_t k = offset; k < offset + size; ++k) {
                stretch[k] = stretches;
                if (k % PACKET == 0 && chance(errorRate))
                    received[k] = 0x07;
            }
            auto const space = stream.Prepare(maxSize);
            std::copy_n(received.begin() + ptrdiff_t(offset), size, space.begin());
            stream.Put(size, follows, [&](ByteSlice const& buffer, size_t at) {
                auto const packet = buffer.Sub(at, PACKET);
                if (keep)
                    kept.push_back(packet);
                else
                    delivered.emplace_back(packet.begin(), packet.end());
            });
            follows = true;
            offset += size;
        }
        for (auto const& packet : kept)
            delivered.emplace_back(packet.begin(), packet.end());

        auto const expected = Recoverable(received, stretch);
        ASSERT_EQ(delivered.size(), expected.size()) << "maximum size " << maxSize << ", loss " << lossRate;
        for (size_t i = 0; i < delivered.size(); ++i) {
            auto const source = received.begin() + ptrdiff_t(expected[i] * PACKET);
            ASSERT_EQ(NumberOf(delivered[i].data()), expected[i]) << i;
            ASSERT_TRUE(std::equal(delivered[i].begin(), delivered[i].end(), source)) << "packet " << expected[i];
        }
        size_t arrived = 0;
        for (auto const& of : stretch)
            arrived += of.has_value();
        // What is neither delivered nor discarded waits for the next message: part of a packet, or two.
        size_t const accounted = stream.GetDiscardedBytes() + delivered.size() * PACKET;
        EXPECT_LE(accounted, arrived);
        EXPECT_GE(accounted + 2 * PACKET, arrived);
    }
}

// The header bytes of one PID repeat a packet apart: where one of them is 0x47, it looks like a sync byte too.
TEST(TsByteStream, AlignsOnTheSyncByteAndNotOnAHeaderByteThatRepeatsIt)
{
    constexpr size_t COUNT = 40;
    for (uint16_t const pid : {0x0047, 0x0147, 0x0747}) {
        std::vector<uint8_t> packets = NumberedPackets(COUNT);
        for (size_t i = 0; i < COUNT; ++i) {
            uint8_t* const header = packets.data() + i * PACKET;
            header[1] = uint8_t(0x40 | pid >> 8); // payload_unit_start_indicator, as a PID of one section a packet has
            header[2] = uint8_t(pid);
            header[3] = uint8_t(0x10 | i % 16);
        }
        for (size_t start = 0; start < PACKET; ++start) {
            SCOPED_TRACE(testing::Message() << "PID " << pid << ", joined at byte " << start);
            TsByteStream stream;
            std::vector<std::vector<uint8_t>> delivered;
            for (size_t offset = start; offset < packets.size();) {
                size_t const size = std::min<size_t>(1000, packets.size() - offset);
                auto const space = stream.Prepare(1456);
                std::copy_n(packets.begin() + ptrdiff_t(offset), size, space.begin());
                stream.Put(size, offset != start, [&](ByteSlice const& buffer, size_t at) {
                    delivered.emplace_back(buffer.data() + at, buffer.data() + at + PACKET);
                });
                offset += size;
            }
            size_t const first = (start + PACKET - 1) / PACKET;
            ASSERT_EQ(delivered.size(), COUNT - first);
            for (size_t i = 0; i < delivered.size(); ++i)
                ASSERT_TRUE(std::ranges::equal(delivered[i], std::span(packets).subspan((first + i) * PACKET, PACKET)))
                    << "packet " << first + i;
        }
    }
}

} // namespace
} // namespace Vyr::Test
