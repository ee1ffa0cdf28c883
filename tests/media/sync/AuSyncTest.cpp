#include "support/LogCapture.h"

#include <vyr/media/sync/AuSync.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

constexpr int64_t NO_TIME = -1;
constexpr int64_t NOTHING = -2;
constexpr int64_t NOW = 900'000;

Pcr ToPcr(int64_t base)
{
    return base == NO_TIME ? Pcr() : Pcr(static_cast<uint64_t>(base), 0);
}

/// The buffer is overwritten afterwards, as a producer would.
void Insert(AuSync& sync, int64_t pts)
{
    ByteSlice const buffer = ByteSlice::Filled(1, 42);
    sync.InsertAccessUnit({buffer, ToPcr(pts), Pcr()});
    buffer[0] = 0;
}

int64_t Get(AuSync& sync, int64_t now)
{
    AccessUnit unit(ByteSlice::Filled(1, 0), Pcr(), Pcr());
    bool const isDue = sync.GetAccessUnit(unit, ToPcr(now));
    EXPECT_EQ(unit.GetData(), ByteSlice::Filled(isDue, 42));
    return !isDue ? NOTHING : unit.GetPts().IsValid() ? static_cast<int64_t>(unit.GetPts().GetBase()) : NO_TIME;
}

TEST(AuSync, DecidesByTheOldestUnitUntilItLocks)
{
    struct {
        std::vector<int64_t> queued;
        int64_t now, result;
        char const* message = nullptr;
    } const cases[] = {
        {{}, NOW, NOTHING},
        {{NOW + 89'999}, NOW, NOW + 89'999},
        {{NOW + 90'000}, NOW, NOTHING},
        {{NOW + 450'000}, NOW, NOTHING},
        {{NOW + 450'001}, NOW, NOW + 450'001},
        {{100'000}, Pcr::MAX_BASE, NOTHING},
        {{NOW + 90'000}, NO_TIME, NOW + 90'000},
        {{NOW - 89'999, NOW}, NOW, NOW - 89'999},
        {{720'000, 810'000, NOW}, NOW, NOW, "AU is already late, skip to catch up"},
        {{720'000, 750'000}, NOW, NOTHING, "No more AUs to sync"},
        {{720'000, NO_TIME, NOW}, NOW, NO_TIME, "AU is already late"},
        {{NOW, NOW - 1}, NOW, NOW - 1, "Going backwards is not supported"},
        {{NOW, NOW + 2, NOW + 1, NO_TIME}, NOW, NOW},
        {{NO_TIME, NOW, int64_t{1} << 32}, NOW, NO_TIME},
    };
    for (auto const& test : cases) {
        AuSync sync;
        LogCapture log;
        for (int64_t const pts : test.queued)
            Insert(sync, pts);
        EXPECT_EQ(Get(sync, test.now), test.result) << &test - cases;
        EXPECT_TRUE(test.message != nullptr ? log.Contains(test.message) : log.Lines().empty()) << &test - cases;
    }
}

TEST(AuSync, OnceLockedHoldsEveryUnitUnlessItIsFull)
{
    AuSync sync;
    Insert(sync, 180'000);
    EXPECT_EQ(Get(sync, 0), NOTHING);
    EXPECT_EQ(Get(sync, 179'999), NOTHING);
    EXPECT_EQ(Get(sync, 180'000), 180'000);
    Insert(sync, 190'000);
    EXPECT_EQ(Get(sync, 400'000), 190'000);

    Insert(sync, 1);
    sync.Clear();
    LogCapture log;
    for (int64_t index = 0; index < 627; ++index)
        Insert(sync, NOW + index);
    EXPECT_EQ(log.Count("Buffer overflow, popping AU"), 1U);
    EXPECT_EQ(Get(sync, 0), NOW + 1);
    EXPECT_EQ(Get(sync, 0), NOW + 2);
    EXPECT_EQ(Get(sync, 0), NOTHING);
}

} // namespace
} // namespace Vyr::Test
