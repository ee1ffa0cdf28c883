/*
 * Tests who owns what: slices share counted buffers, functors bind an object to a method,
 * delegates call functors, and a stitcher packs pieces into buffers. The small classes in between
 * are the targets of the calls and record what arrives, so a wrong object pointer or a lost call
 * shows as a wrong list or sum. The slice tests look at the reference count after a view has come
 * or gone.
 */
#include <qen/Borrowed.h>
#include <qen/Delegate.h>
#include <qen/Slice.h>
#include <qen/SliceStitcher.h>

#include <gmock/gmock.h>

#include <string>
#include <thread>

namespace Qen {
namespace {

using testing::ElementsAre;
using testing::Pair;

TEST(Slice, ViewsShareTheBufferAndStayInsideIt)
{
    auto whole = CSlice<int>::CopyOf(std::array{1, 2, 3, 4});
    // The clone has a buffer of its own and keeps its 2, while the sub-view shares the buffer and
    // sees the 7 written later.
    CSlice<int> const clone = whole.Clone();
    CSlice<int> const middle = whole.Sub(1, 2);
    EXPECT_FALSE(whole.IsSoleOwner());
    whole[1] = 7;
    whole.Reset();

    EXPECT_TRUE(middle.IsSoleOwner());
    EXPECT_THAT(middle, ElementsAre(7, 3));
    // Sub cuts its range to what is there: one element is left after offset 1, and none after
    // offset 100.
    EXPECT_THAT(middle.Sub(1, 100), ElementsAre(3));
    EXPECT_TRUE(middle.Sub(100, 1).empty());
    EXPECT_THAT(clone, ElementsAre(1, 2, 3, 4));

    // The first call makes whole {2, 3, 4}; the second takes one element at offset 1 of that, {3},
    // with itself as the source. The count of 2 stands for clone and whole.
    whole.AssignSub(clone, 1);
    whole.AssignSub(whole, 1, 1);
    EXPECT_THAT(whole, ElementsAre(3));
    EXPECT_EQ(clone.GetRef()->GetCount(), 2U);
}

TEST(Slice, OnlyCopiesOfABorrowedViewCount)
{
    auto whole = CSlice<int>::CopyOf(std::array{1, 2, 3, 4});
    CSlice<int> kept;
    {
        // The borrowed view leaves the count alone; the copy taken from it counts, and so stays
        // valid after the borrow has ended and whole is reset.
        CBorrowed<CSlice<int>> const middle(whole, std::span<int const>(whole).subspan(1, 2));
        EXPECT_TRUE(whole.IsSoleOwner());
        kept = *middle;
    }
    EXPECT_EQ(whole.GetRef()->GetCount(), 2U);
    whole.Reset();
    EXPECT_THAT(kept, ElementsAre(2, 3));
}

TEST(Slice, AReferenceIsReusableAfterItsLastRelease)
{
    int returns = 0;
    CPtrRef ref(&returns, [](void* counter) { ++*static_cast<int*>(counter); }, nullptr);
    float samples[4] = {};
    for (int round = 0; round < 2; ++round) {
        // Moving takes no further reference and the temporary from Sub gives its own back, so the
        // callback runs once, at the end of each round, and the next round starts again on the
        // same reference.
        CSlice<float> slice(&ref, samples, 4);
        CSlice<float> const moved = std::move(slice);
        EXPECT_EQ(moved.Sub(1).size(), 3U);
        EXPECT_EQ(returns, round);
    }
    EXPECT_EQ(returns, 2);
}

struct Base {
    virtual ~Base() = default;
    virtual void Put(int) {}
};

struct Recorder : std::vector<int>, Base {
    void Put(int value) override { push_back(value); }
    void PutNegated(int value) { push_back(-value); }
};

using Listener = CFunctor<void(int)>;

TEST(Functor, IsEqualByFunctionAndObjectAndCallsOverrides)
{
    Recorder first, second;
    EXPECT_EQ(Listener(&first, &Recorder::Put), Listener(&first, &Recorder::Put));
    EXPECT_NE(Listener(&first, &Recorder::Put), Listener(&second, &Recorder::Put));
    EXPECT_NE(Listener(&first, &Recorder::Put), Listener(&first, &Recorder::PutNegated));
    EXPECT_EQ(Listener(&first, &Base::Put), Listener(static_cast<Base*>(&first), &Base::Put));

    // Bound to the base's method, the call still lands in the override.
    Listener(&first, &Base::Put)(5);
    EXPECT_THAT(first, ElementsAre(5));
}

/// A second base, so that a pointer to its methods as members of the derived class moves the object. The last three
/// differ from the listener's type in an argument or the result.
struct Tally {
    void Add(int value) { sum += value; }
    void AddTwice(int value) const noexcept { twice += 2 * value; }
    void AddWide(long value) { wide += value; }
    void AddReferred(int const& value) { sum += value; }
    std::string AddAndTell(int value) { return std::to_string(sum += value); }
    int sum = 0;
    mutable int twice = 0;
    long wide = 0;
};

/// Subscribes itself while it is being built, before the override below exists.
struct Announcer : Base {
    explicit Announcer(Listener& out) { out = Listener(this, &Base::Put); }
};

// Each way in has its own weight in the sum, 1 for Add, 10 for AddTenfold and 100 for Put, so the
// total tells which ran.
struct Registered : Announcer, Tally {
    using Announcer::Announcer;
    void Put(int value) override { Add(100 * value); }
    void AddTenfold(int value) { Add(10 * value); }
};

TEST(Functor, CallsEachKindOfMethodOnItsOwnObject)
{
    Listener early;
    // The constructor fills early; when that is called later the object is complete, and Put of
    // this class must answer.
    Registered object(early);
    void (Registered::* const add)(int) = &Tally::Add;
    void (Registered::* const addTwice)(int) const noexcept = &Tally::AddTwice;
    auto* const tally = static_cast<Tally*>(&object);
    // Back from the second base to the whole object.
    auto const addTenfold = static_cast<void (Tally::*)(int)>(&Registered::AddTenfold);
    // A negative value, so that an int read as a long would show.
    for (Listener const& listener :
         {Listener(&object, add), Listener(&object, addTwice), early, Listener(tally, addTenfold),
          Listener(tally, &Tally::AddWide), Listener(tally, &Tally::AddReferred), Listener(tally, &Tally::AddAndTell)})
        listener(-1);
    EXPECT_EQ(object.sum, -1 - 100 - 10 - 1 - 1);
    EXPECT_EQ(object.twice, -2);
    EXPECT_EQ(object.wide, -1);
    EXPECT_EQ(Listener(&object, add), Listener(&object, add));

    // The sole listener of a delegate, and the one that is left when another leaves.
    CDelegate<void(int)> sole;
    sole.Subscribe({&object, add});
    sole(3);
    sole.GetSole()(4);
    sole.Subscribe(early);
    sole.Unsubscribe({&object, add});
    sole.GetSole()(5);
    // After -113 from above, Add takes 3 and 4, and then early, the only one left, turns 5 into
    // 500.
    EXPECT_EQ(object.sum, -113 + 7 + 500);
}

TEST(Functor, CallsARunOfElementsWhileTheNextIsWanted)
{
    std::vector<int> const values{1, 2, 3, -4, 5};
    auto const positive = [](int value) { return value > 0; };
    Recorder recorder;
    Listener early;
    Registered object(early);
    auto const addTenfold = static_cast<void (Tally::*)(int)>(&Registered::AddTenfold);
    // Called straight, through the stub for a virtual method and for a lambda, and with the object moved.
    for (Listener const& listener : {Listener(&recorder, &Recorder::PutNegated), Listener(&recorder, &Base::Put),
                                     Listener([&](int value) { recorder.push_back(100 * value); }),
                                     Listener(static_cast<Tally*>(&object), addTenfold)}) {
        // 1, 2 and 3 are passed on and -4 stops the run, so the result points to index 3.
        EXPECT_EQ(listener.CallWhile(values.begin(), values.end(), positive), values.begin() + 3);
        // The first element is called whatever it is.
        EXPECT_EQ(listener.CallWhile(values.begin() + 3, values.end(), positive), values.end());
    }
    EXPECT_THAT(recorder, ElementsAre(-1, -2, -3, 4, -5, 1, 2, 3, -4, 5, 100, 200, 300, -400, 500));
    EXPECT_EQ(object.sum, 10 * (1 + 2 + 3 - 4 + 5));
}

TEST(Delegate, DeliversOldestFirstToTheListAsItWas)
{
    CDelegate<void(int)> delegate;
    Recorder recorder;
    Listener const put(&recorder, &Recorder::Put);
    Listener const swapper = [&](int) {
        delegate.Clear();
        delegate.Subscribe({&recorder, &Recorder::PutNegated});
    };
    for (Listener const& listener : {put, swapper, put, put})
        delegate.Subscribe(listener);
    EXPECT_TRUE(delegate.Unsubscribe(put));
    EXPECT_FALSE(delegate.Unsubscribe({&recorder, &Recorder::PutNegated}));

    // One of the three equal listeners is gone. The first delivery keeps to its list although
    // swapper clears it, so both others get 1; the second finds only the negating listener and
    // yields -2.
    delegate(1);
    delegate(2);
    EXPECT_THAT(recorder, ElementsAre(1, 1, -2));
}

TEST(Delegate, KeepsAnOwnedSubscriberAliveUntilItsCallReturns)
{
    struct SelfRemoving {
        CDelegate<void(int)>& delegate;
        std::weak_ptr<SelfRemoving> self;
        void Put(int)
        {
            delegate.Clear();
            EXPECT_FALSE(self.expired());
        }
    };
    CDelegate<void(int)> delegate;
    auto object = std::make_shared<SelfRemoving>(SelfRemoving{delegate, {}});
    std::weak_ptr const watched = object->self = object;
    // The delegate now holds the only strong reference. Clear inside Put drops it, so the running
    // call has to keep the object.
    delegate.Subscribe({std::move(object), &SelfRemoving::Put});
    delegate(1);
    EXPECT_TRUE(watched.expired());
}

TEST(Delegate, ASteadySubscriberMissesNothingWhileOthersComeAndGo)
{
    constexpr int COUNT = 100'000;
    CDelegate<void(int)> delegate;
    Recorder steady;
    Base passing;
    delegate.Subscribe({&steady, &Recorder::Put});
    // Declared last, so that it is stopped and joined before the delegate and its listeners go.
    std::jthread const churn([&](std::stop_token const& stop) {
        while (!stop.stop_requested()) {
            delegate.Subscribe({&passing, &Base::Put});
            delegate.Unsubscribe({&passing, &Base::Put});
        }
    });
    for (int value = 0; value < COUNT; ++value)
        delegate(value);
    EXPECT_EQ(steady.size(), size_t{COUNT});
}

TEST(SliceStitcher, NeverSplitsAPiece)
{
    CSliceStitcher<char> stitcher([] { return CSlice<char>(4); });
    std::vector<std::pair<std::string, size_t>> buffers;
    stitcher.Subscribe([&](CSlice<char> const& buffer, size_t unfilled) {
        buffers.emplace_back(std::string(buffer.begin(), buffer.end()), unfilled);
    });
    // Two pieces fill the first buffer. "hi" does not fit behind "efg", which goes out with 1
    // unfilled; "too long" exceeds a whole buffer and is not delivered, but sends "hi" on its way.
    // The second Flush has nothing pending and reports an empty buffer.
    for (std::string_view const piece : {"ab", "cd", "efg", "hi", "too long", "j"})
        stitcher.Append(piece);
    stitcher.Flush();
    stitcher.Flush();
    EXPECT_THAT(buffers, ElementsAre(Pair("abcd", 0), Pair("efg", 1), Pair("hi", 2), Pair("j", 3), Pair("", 0)));
}

} // namespace
} // namespace Qen
