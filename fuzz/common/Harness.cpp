/*
 * Runs single inputs through a harness's Run under fixed conditions, and holds the helpers that
 * harnesses share for taking inputs apart and building seeds. AddRecord writes the form that
 * SplitRecords reads, so both depend on the same separator. UnitsOf and RepairSection do the
 * transport stream work for seeds and for sections.
 */
#include "fuzz/common/Harness.h"

#include "support/Files.h"
#include "support/Paths.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"

#include <qen/Crc.h>
#include <qen/Log.h>

namespace Vyr::Fuzz {
namespace {

// Stored inputs contain these bytes, so a change would make each of them read as one long record.
constexpr std::string_view SEPARATOR = "\xA5\x5A\xC3\x3C";
constexpr uint64_t WALL_CLOCK = 1'700'000'000'000'000;

} // namespace

void RunIsolated(ByteView input)
{
    // Being static, this runs on the first call only.
    [[maybe_unused]] static auto const previous = Qen::SetLogSink([](std::string_view) {});
    FakeClock clock;
    clock.SetWallClock(WALL_CLOCK);
    Run(input, clock);
}

std::vector<Record> SplitRecords(ByteView input)
{
    std::vector<Record> records;
    while (!input.empty()) {
        auto const* const separator =
            static_cast<unsigned char const*>(memmem(input.data(), input.size(), SEPARATOR.data(), SEPARATOR.size()));
        size_t const size = separator ? separator - input.data() : input.size();
        if (size > 0)
            records.push_back({input[0], ToSlice(input.subspan(1, size - 1))});
        // Without a separator the offset lies 4 past the end; Cut clamps it, and the empty rest
        // ends the loop.
        input = Cut(input, size + SEPARATOR.size());
    }
    return records;
}

void AddRecord(Bytes& seed, unsigned control, ByteView data)
{
    seed.push_back(static_cast<uint8_t>(control));
    Append(seed, data);
    Append(seed, AsBytes(SEPARATOR));
}

void Touch(ByteView bytes)
{
    // The copy outlives the call, which keeps the reads from being optimised away.
    thread_local Bytes copy;
    copy.assign(bytes.data(), bytes.data() + bytes.size());
}

ByteView Cut(ByteView bytes, size_t offset, size_t count)
{
    // The offset is clamped first, then the count to what remains: offset 8 and count 5 of 10
    // bytes give 2.
    bytes = bytes.subspan(std::min(offset, bytes.size()));
    return bytes.first(std::min(count, bytes.size()));
}

Bytes ReadCapture(std::string const& name)
{
    auto const path = CapturePath(name);
    return path.empty() ? Bytes() : ReadFile(path);
}

Bytes RepairSection(ByteView bytes, bool withCrc)
{
    size_t const crcSize = withCrc ? Section::CRC_SIZE : 0;
    Bytes section = ToBytes(Cut(bytes, 0, Section::MAX_SIZE));
    section.resize(std::max(section.size(), Section::SHORT_HEADER_SIZE + crcSize));
    // Keeps the four flag bits above the 12-bit length. This comes before the CRC, which covers it
    // and replaces the last bytes of the section.
    StoreBe16(&section[1], (section[1] & 0xF0) << 8 | (section.size() - Section::SHORT_HEADER_SIZE));
    if (size_t const covered = section.size() - crcSize; withCrc)
        StoreBe32(&section[covered], Qen::Crc::Mpeg2(Cut(section, 0, covered)));
    return section;
}

std::vector<Bytes> UnitsOf(ByteView stream, unsigned pid)
{
    std::vector<Bytes> units;
    for (TsPacket const& packet : SplitPackets(stream)) {
        if (packet.GetPid() != pid)
            continue;
        // Payload that precedes the first unit start is dropped, as its beginning is unknown.
        if (packet.GetPayloadUnitStartIndicator())
            units.emplace_back();
        if (!units.empty())
            Append(units.back(), packet.GetPayload());
    }
    return units;
}

} // namespace Vyr::Fuzz
