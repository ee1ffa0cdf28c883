#pragma once

#include "support/Witness.h"

#include <vyr/tsproc/timing/PacketTiming.h>

#include <gmock/gmock.h>

namespace Vyr::Test {

/// tshark finds tables in it, and no continuity gap, bad CRC or malformed packet.
inline void ExpectSoundStream(ByteView stream)
{
    auto const rows =
        TsharkFieldsOfTs(stream, {"frame.number", "mp2t.cc.drop", "_ws.malformed", "mpeg_sect.crc.status"},
                         "mp2t.cc.drop || _ws.malformed || mpeg_sect.crc.status");
    EXPECT_FALSE(rows.empty());
    for (auto const& row : rows)
        ASSERT_THAT(row, testing::ElementsAre(testing::_, "", "", testing::MatchesRegex("1(,1)*")));
}

/// In 27 MHz ticks, the furthest that tshark finds a PCR from the line through the first one of its PID.
inline uint64_t WorstPcrError(ByteView stream, uint64_t bitrate, size_t pidCount = 1)
{
    std::map<std::string, std::pair<uint64_t, Pcr>> firstOfPid;
    uint64_t worst = 0;
    for (auto const& row : TsharkFieldsOfTs(stream, {"mp2t.pid", "frame.number", "mp2t.af.pcr"}, "mp2t.af.pcr")) {
        uint64_t const position = std::stoull(row[1]);
        Pcr const pcr(std::stoull(row[2], nullptr, 0));
        auto const [firstPosition, firstPcr] = firstOfPid.try_emplace(row[0], position, pcr).first->second;
        Pcr const expected = firstPcr + Pcr(uint64_t(double(position - firstPosition) * 1504 * 27e6 / double(bitrate)));
        worst = std::max(worst, Pcr::AbsDiff(expected, pcr).GetValue());
    }
    EXPECT_EQ(firstOfPid.size(), pidCount);
    return worst;
}

} // namespace Vyr::Test
