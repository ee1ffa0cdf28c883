/*
 * Follows sections on their way to complete tables. The Collection tests hand sections straight to
 * a TableFactory and read what it delivers as words, one letter for each section; the Timeouts
 * tests send packets through demultiplexer, SectionAccess and TableAccess under a fake clock.
 * Deliveries wait in the schedule, so nothing reaches a Collector until the schedule runs, and
 * several tests depend on what happens before that.
 */
#include "support/Collector.h"
#include "support/TableFeed.h"
#include "ts/ModelFixtures.h"

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint8_t TABLE_ID = 0x90;

/// A section whose payload is one letter.
Section Letter(char letter, uint8_t number, uint8_t last, uint8_t version = 0, uint16_t extension = 0)
{
    Section section = SectionAround(TABLE_ID, Bytes{uint8_t(letter)});
    section.SetSegment(number, last);
    section.SetVersion(version);
    section.SetTableIdExtension(extension);
    // SectionAround has already finalized the section, but the setters above changed the header,
    // so the CRC must be made again.
    section.Finalize();
    return section;
}

std::vector<std::string> Spell(std::vector<SectionList> const& tables)
{
    std::vector<std::string> words;
    for (auto const& table : tables) {
        std::string& word = words.emplace_back();
        // An empty slot shows as '-', so a table with a gap cannot pass for a shorter one.
        for (size_t slot = 0; slot < table.GetSectionCount(); ++slot)
            word += table.GetSection(slot) ? char(table.GetSection(slot)->GetPayload()[0]) : '-';
    }
    return words;
}

TEST(SectionFilters, CompareHeaderFieldsAndEachOther)
{
    TableFilter filter;
    // A filter with no field set lets this section through; only fields that were set are
    // compared.
    EXPECT_TRUE(filter.CheckSection(Letter('a', 0, 0)));
    filter.SetVersion(5);
    filter.SetTableIdExt(0x0102);
    filter.SetLastSectionNumber(0);
    EXPECT_TRUE(filter.CheckSection(Letter('a', 0, 0, 5, 0x0102)));
    EXPECT_FALSE(filter.CheckSection(Letter('a', 0, 0, 4, 0x0102)));
    EXPECT_FALSE(filter.CheckSection(Letter('a', 0, 0, 5, 0x0201)));
    // Extension 0102 and version 5 (in CB) would match. But section_length 3 ends the section
    // after 6 bytes, so the zero at byte 7 is not its last_section_number and must not be read as
    // one.
    EXPECT_FALSE(filter.CheckSection(Section(HexSlice("90 00 03 01 02 CB 00 00"), false))) << "ends before byte 7";

    TableFilter same;
    same.SetLastSectionNumber(0);
    same.SetTableIdExt(0x0102);
    same.SetVersion(5);
    same.SetVersion(5);
    EXPECT_TRUE(filter == same);
    same.SetVersion(6);
    // The order must put exactly one of two different filters first, or they could not serve as
    // distinct keys.
    EXPECT_NE(filter < same, same < filter);
    // The second version has replaced the first, so version 5 no longer passes.
    EXPECT_FALSE(same.CheckSection(Letter('a', 0, 0, 5, 0x0102)));
}

// Delivers the tables of one factory to one Collector and its resets to another.
struct Collection : testing::Test {
    Collection()
    {
        factory.Subscribe(tables);
        factory.SubscribeReset(resets);
    }

    std::vector<std::string> Feed(std::vector<Section> const& sections)
    {
        for (auto const& section : sections) {
            factory.HandleSection(section);
            // Running the schedule after each section keeps two tables completed in a row as two
            // deliveries.
            RunSchedule(schedule);
        }
        return Spell(tables.Take());
    }

    Section const a = Letter('a', 0, 1);
    Section const b = Letter('b', 1, 1);
    Collector<SectionList> tables;
    Collector<SectionList> resets;
    Qen::CSchedule schedule;
    TableFactory factory{schedule};
};

TEST_F(Collection, DeliversWhenCompleteAndAgainOnlyAfterAChange)
{
    // The table is complete at the first a, and the repetitions after it bring nothing new.
    EXPECT_THAT(Feed({b, b, a, a, b}), ElementsAre("ab"));
    // Same version, other content: c starts the collection afresh, so the a held until now no
    // longer counts and has to arrive again.
    EXPECT_THAT(Feed({Letter('c', 1, 1)}), IsEmpty());
    EXPECT_THAT(Feed({a}), ElementsAre("ac"));
    EXPECT_THAT(Feed({Letter('d', 0, 0)}), ElementsAre("d"));

    // Section_length 3 leaves the payload 73 00 00, whose first byte is 's'. A short-form section
    // is a whole table and is delivered at each arrival.
    Section const shortForm(HexSlice("70 70 03 73 00 00"), false);
    EXPECT_THAT(Feed({shortForm, shortForm}), ElementsAre("s", "s"));
}

TEST_F(Collection, AlwaysNotifyDeliversEachRepetitionAtItsLastSection)
{
    factory.SetAlwaysNotify(true);
    // Two full rounds give two deliveries; the fifth section only begins a third round.
    EXPECT_THAT(Feed({a, b, a, b, a}), ElementsAre("ab", "ab"));
}

TEST_F(Collection, NeverMixesVersionsOrStreams)
{
    // The y of version 1 throws out the a of version 0, which would otherwise fill slot 0 and give
    // "ay".
    EXPECT_THAT(Feed({a, Letter('y', 1, 1, 1), Letter('x', 0, 1, 1)}), ElementsAre("xy"));
    EXPECT_THAT(Feed({a, Letter('q', 1, 1, 0, 9), Letter('p', 0, 1, 0, 9)}), ElementsAre("pq"));
}

TEST_F(Collection, AfterAResetOnlyAnUnchangedSectionBringsTheTableBack)
{
    Feed({a, b});
    factory.Reset();
    RunSchedule(schedule);
    // Reset listeners receive the table that has just become invalid.
    EXPECT_THAT(Spell(resets.Take()), ElementsAre("ab"));
    EXPECT_FALSE(factory.GetValid());
    // The sections are kept through a reset, so a single unchanged one is enough and b need not be
    // repeated.
    EXPECT_THAT(Feed({a}), ElementsAre("ab"));

    factory.Reset();
    // A changed section after the reset drops what was kept, so b does not end up beside x.
    EXPECT_THAT(Feed({Letter('x', 0, 1), Letter('y', 1, 1)}), ElementsAre("xy"));
}

TEST_F(Collection, DamagedSectionsChangeNothing)
{
    Section badCrc = Letter('x', 1, 1);
    // Changed without Finalize, so the CRC no longer fits.
    badCrc.GetPayload()[0] = 'y';
    Section beyondLast = Letter('z', 0, 0);
    beyondLast.GetData()[6] = 3;
    // With a correct CRC the section can be refused only for its number 3, which lies beyond its
    // last number 0.
    beyondLast.Finalize();
    EXPECT_THAT(Feed({a, badCrc, beyondLast, b}), ElementsAre("ab"));
    // Only a and b count as activity.
    EXPECT_EQ(factory.GetActivity(), 2u);

    // A repetition of a held section is refused for a single bad bit, and so is a damaged section that the
    // collection was given to start with.
    Section badRepetition = Letter('a', 0, 1);
    badRepetition.GetData()[badRepetition.GetSectionSize() - 1] ^= 1;
    EXPECT_FALSE(factory.SetSection(badRepetition));
    EXPECT_TRUE(factory.SetSection(Letter('a', 0, 1)));
    SectionList given;
    given.SetSectionCount(2);
    given.SetSection(1, badCrc);
    TableFactory primed(schedule, given);
    // Its bytes equal those already held, so comparing them would not be enough to refuse it.
    EXPECT_FALSE(primed.SetSection(Section(badCrc.GetData().Clone(), false)));
}

TEST_F(Collection, APendingTableReachesThoseWhoListenWhenItIsDelivered)
{
    Collector<SectionList> late;
    // The schedule does not run here, so the finished table is still waiting when the listeners
    // change.
    factory.HandleSection(Letter('a', 0, 0));
    factory.Subscribe(late);
    factory.Unsubscribe(tables);
    EXPECT_THAT(Feed({b}), IsEmpty());
    // The b fed in the meantime has begun another collection, yet the waiting table arrives as it
    // was when it was completed.
    EXPECT_THAT(Spell(late.Take()), ElementsAre("a"));
}

struct Timeouts : testing::Test {
    static constexpr uint16_t PID = 0x40;

    Timeouts()
    {
        filter.SetTableId(TABLE_ID);
        access.Subscribe(PID, filter, tables, false);
        // A limit of 4 outlasts a silence of 4,000 on the fake clock but not one of 5,000.
        access.SubscribeReset(PID, filter, resets, 4);
        access.Start();
    }

    // Sends a table with one section, which is complete as soon as it arrives.
    void Send(char letter) { feed.Send(PID, TableOf({Letter(letter, 0, 0)})); }

    FakeClock clock;
    Collector<SectionList> tables;
    Collector<SectionList> resets;
    Collector<SectionList> other;
    TableFilter filter;
    Qen::CSchedule schedule;
    Demultiplexer demultiplexer;
    SectionAccess sectionAccess{schedule, demultiplexer};
    TableAccess access{schedule, sectionAccess};
    TableFeed feed{schedule, demultiplexer};
};

TEST_F(Timeouts, ATableThatStopsIsResetOnceAfterTheSmallestLimit)
{
    access.SubscribeReset(PID, filter, other, 9);
    access.Start();
    // Time only counts against a table that has been received.
    feed.Pass(clock, 20'000);
    EXPECT_EQ(resets.Count(), 0u) << "never seen";

    for (int round = 0; round < 2; ++round) {
        for (int repetition = 0; repetition < 3; ++repetition) {
            Send('a');
            // Each repetition starts the count again, so 12,000 in all pass without a reset.
            feed.Pass(clock, 4'000);
        }
        EXPECT_EQ(resets.Count(), 0u);
        feed.Pass(clock, 1'000);
        EXPECT_THAT(Spell(resets.Take()), ElementsAre("a"));
        // A long silence after the reset must not cause another one; the next round would find it
        // in resets.
        feed.Pass(clock, 20'000);
        // Three repetitions give one delivery, and after the reset the same content counts as new
        // in the next round.
        EXPECT_THAT(Spell(tables.Take()), ElementsAre("a"));
    }
}

TEST_F(Timeouts, PauseAndStopSuspendThemAndResumingResets)
{
    Send('a');
    access.Stop();
    feed.Pass(clock, 10'000);
    access.Start();
    access.PauseProcessing();
    feed.Pass(clock, 10'000);
    EXPECT_EQ(resets.Count(), 0u);
    access.ResumeProcessing();
    RunSchedule(schedule);
    // No time passes after resuming: the reset comes at once.
    EXPECT_EQ(resets.Count(), 1u);
}

TEST_F(Timeouts, ResetTableResetsJustThatCollection)
{
    // An empty filter on the same PID makes a second collection, which must stay untouched.
    access.SubscribeReset(PID, TableFilter(), other, TableAccess::TABLE_TIMEOUT_INFINITY);
    EXPECT_TRUE(access.ResetTable(PID, filter));
    EXPECT_FALSE(access.ResetTable(PID + 1, filter));
    RunSchedule(schedule);
    // The listener is told even though no table had arrived.
    EXPECT_EQ(resets.Count(), 1u);
    EXPECT_EQ(other.Count(), 0u);
}

TEST_F(Timeouts, ACollectionLivesAsLongAsItsOwnListeners)
{
    // This listener never subscribed, and removing it changes nothing.
    access.Unsubscribe(PID, filter, other);
    Send('a');
    access.UnSubscribeAll(tables);
    Send('b');
    SectionList held;
    ASSERT_TRUE(access.GetTable(PID, filter, held));
    // With only a reset listener left, the collection stays and keeps its table but no longer
    // takes in the b.
    EXPECT_THAT(Spell({held}), ElementsAre("a"));
    // The last listener takes the collection with it.
    access.UnSubscribeAll(resets);
    EXPECT_FALSE(access.GetTable(PID, filter, held));
}

} // namespace
} // namespace Vyr::Test
