// Profiler arithmetic: ring sizes, flushes, minimum/maximum/average, units,
// labels and the layout of the boxes. No GL is needed for any of it.
#include <gtest/gtest.h>

#include <memory>

#include "render/Profiler.h"

namespace {

// Owns one counter for the length of a test. Destroying it also takes the counter off Profiler's
// list, which the last test relies on when it needs that list empty. ring() copies the slots in
// storage order, so the newest value sits just before historyPos, not at the end.
struct CounterGuard {
    std::unique_ptr<ProfileCounter> counter;
    CounterGuard(float interval, float span) : counter(Profiler::CreateCounter("test", interval, span)) {}
    ProfileCounter* operator->() { return counter.get(); }
    std::vector<unsigned> ring() const { return {counter->history, counter->history + counter->historySize}; }
};

}  // namespace

// A ring holds span / interval slots, cut down to a whole number: 0.2f lies slightly above 0.2, so
// 5 / 0.2f falls just short of 25 and gives 24. With an interval of 0 the span is a count of
// samples.
TEST(Profiler, RingSizes) {
    struct Case {
        float interval, span;
        unsigned slots;
    } cases[] = {
        {0.2f, 5, 24}, {0.2f, 4, 19}, {0, 10, 10}, {0.5f, 5, 10},
        // Spans under two intervals, negative or absurd ones stay usable.
        {1, 1, 2}, {0, 0, 2}, {0.2f, -1, 2}, {1e-9f, 1e9f, Profiler::maxHistorySize},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Profiler::historySizeFor(c.interval, c.span), c.slots) << c.interval << " " << c.span;

    CounterGuard frame(0.2f, 5);
    EXPECT_EQ(frame->historySize, 24u);
    // 24 points have 23 gaps between them.
    EXPECT_FLOAT_EQ(frame->xStep, 1.0f / 23);
    EXPECT_EQ(Profiler::labelsFor(*frame.counter).span, "-5.00s");
    CounterGuard samples(0, 10);
    EXPECT_EQ(Profiler::labelsFor(*samples.counter).span, "-10");
    EXPECT_EQ(samples.ring(), std::vector<unsigned>(10, 0));
}

// Samples add up until their elapsed time fills the interval; then their average goes into one
// slot and the figures are worked out again over the whole ring.
TEST(Profiler, FlushesAveragesIntoTheRing) {
    CounterGuard c(1, 3);
    ASSERT_EQ(c->historySize, 3u);
    c->AddSample(100, 0.5f);
    EXPECT_EQ(c.ring(), (std::vector<unsigned>{0, 0, 0}));
    c->AddSample(300, 0.6f);  // interval full: (100 + 300) / 2
    EXPECT_EQ(c.ring(), (std::vector<unsigned>{200, 0, 0}));
    EXPECT_NEAR(c->elapsed, 0.1f, 1e-6);  // the remainder carries over
    EXPECT_EQ(c->sampleCount, 0u);
    EXPECT_EQ(c->accumulatedTicks, 0);
    EXPECT_EQ(c->minTicks, 0u);  // empty slots still count
    EXPECT_EQ(c->maxTicks, 200u);
    // Full scale is the smallest power of ten not below the maximum, here 1000 for 200.
    EXPECT_FLOAT_EQ(c->yScale, 1.0f / 1000);

    struct Step {
        int64_t ticks;
        std::vector<unsigned> ring;
        unsigned min, max, average, position;
        float yScale;
    } steps[] = {
        {50, {200, 50, 0}, 0, 200, 83, 2, 1e-3f},
        {400, {200, 50, 400}, 50, 400, 216, 0, 1e-3f},
        {10, {10, 50, 400}, 10, 400, 153, 1, 1e-3f},
        {20, {10, 20, 400}, 10, 400, 143, 2, 1e-3f},
        {5, {10, 20, 5}, 5, 20, 11, 0, 1e-2f},  // the maximum leaves the ring
    };
    // The 0.1 carried over plus 1.0 fills the interval, so each step writes one slot. For 50 the
    // average is (200 + 50 + 0) / 3 = 83, cut down. The 400 fills the last slot and the position
    // wraps to 0, so 10 then overwrites the 200.
    for (const Step& s : steps) {
        c->AddSample(s.ticks, 1.0f);
        EXPECT_EQ(c.ring(), s.ring) << s.ticks;
        EXPECT_EQ(c->minTicks, s.min) << s.ticks;
        EXPECT_EQ(c->maxTicks, s.max) << s.ticks;
        EXPECT_EQ(c->averageTicks, s.average) << s.ticks;
        EXPECT_EQ(c->historyPos, s.position) << s.ticks;
        EXPECT_FLOAT_EQ(c->yScale, s.yScale) << s.ticks;
    }
}

TEST(Profiler, UnitsAndLabels) {
    struct Case {
        unsigned ticks;
        const char* fullScale;
        const char* newest;
    } cases[] = {
        {2500000, "10mt", "2mt"}, {2500, "10kt", "2kt"}, {999, "1000t", "999t"},
        {1000, "1000t", "1000t"}, {0, "1t", "0t"},
        // Full scale above 2^32 ticks.
        {3000000000u, "10000mt", "3000mt"},
    };
    // The full scale picks the unit for both labels: 2500 has full scale 10000 and reads 2kt,
    // while 1000 still fits a scale of 1000 and stays in t.
    for (const Case& c : cases) {
        CounterGuard counter(0, 2);
        counter->AddSample(c.ticks, 0);
        Profiler::Labels labels = Profiler::labelsFor(*counter.counter);
        EXPECT_EQ(labels.fullScale, c.fullScale) << c.ticks;
        EXPECT_EQ(labels.newest, c.newest) << c.ticks;
    }

    CounterGuard counter(0, 2);
    counter->AddSample(2500, 0);
    counter->AddSample(500, 0);
    unsigned saved = Profiler::ticksPerFrame;
    // Maximum 2500, average 1500 and minimum 500 out of 10000 ticks give 25%, 15% and 5%. The unit
    // follows the maximum's scale, so the newest sample, 500, reads 0kt.
    Profiler::ticksPerFrame = 10000;
    EXPECT_EQ(Profiler::labelsFor(*counter.counter).figures, "2(25.0%)\n1(15.0%)\n0(5.0%)");
    EXPECT_EQ(Profiler::labelsFor(*counter.counter).newest, "0kt");
    // Before the first frame measurement the shares read 0.
    Profiler::ticksPerFrame = 0;
    EXPECT_EQ(Profiler::labelsFor(*counter.counter).figures, "2(0.0%)\n1(0.0%)\n0(0.0%)");
    // The value is shared by the whole process, and CountersListAndFrameLength requires it to be 0
    // at its start.
    Profiler::ticksPerFrame = saved;
}

TEST(Profiler, BoxLayout) {
    struct Case {
        size_t count;
        float scale;
        unsigned perColumn;
    } cases[] = {
        {1, 1, 6},    {24, 1, 6},     {25, 0.857f, 7}, {29, 0.8f, 7},     {36, 0.75f, 8},
        {41, 0.666f, 9}, {55, 0.6f, 9}, {61, 0.57f, 10}, {71, 0.5454f, 11}, {78, 0.5f, 12},
    };
    // The counts equal 6 / scale cut down: 0.75 gives 8, while 0.6f lies just above 0.6 and gives
    // 9, not 10.
    for (const Case& c : cases) {
        EXPECT_EQ(Profiler::boxScale(c.count), c.scale) << c.count;
        EXPECT_EQ(Profiler::boxesPerColumn(Profiler::boxScale(c.count)), c.perColumn) << c.count;
    }
    struct Box {
        size_t index, count;
        float x, y;
    } boxes[] = {
        {0, 2, 0.5f, 3.5f}, {1, 2, 0.5f, 19.5f}, {6, 24, 25.5f, 3.5f}, {23, 24, 75.5f, 83.5f},
        {7, 25, 25 * 0.857f + 0.5f, 3.5f}, {9, 25, 25 * 0.857f + 0.5f, 2 * 16 * 0.857f + 3.5f},
    };
    // Boxes fill one column before the next starts, in steps of 25 in x and 16 in y times the
    // scale; the 0.5 and 3.5 margins are not scaled. Box 9 of 25 has 7 to a column, so it lands in
    // column 1, row 2.
    for (const Box& b : boxes) {
        float x, y;
        Profiler::boxPosition(b.index, b.count, x, y);
        EXPECT_FLOAT_EQ(x, b.x) << b.index << "/" << b.count;
        EXPECT_FLOAT_EQ(y, b.y) << b.index << "/" << b.count;
    }
}

// With interval 0 a measured Start and Stop fills a slot at once, so an unmoved position shows
// that nothing was recorded.
TEST(Profiler, DisabledGathersNothingAndKeepsTheRing) {
    CounterGuard c(0, 2);
    c->AddSample(700, 0);
    Profiler::enabled = false;
    c->Start();
    c->Stop();
    c->Stop();
    Profiler::enabled = true;
    EXPECT_EQ(c.ring(), (std::vector<unsigned>{700, 0}));
    EXPECT_EQ(c->historyPos, 1u);
    c->Start();
    c->Stop();
    EXPECT_EQ(c->historyPos, 0u);
}

TEST(Profiler, CountersListAndFrameLength) {
    size_t before = Profiler::counters().size();
    {
        CounterGuard a(0.2f, 5), b(0.2f, 4);
        ASSERT_EQ(Profiler::counters().size(), before + 2);
        EXPECT_EQ(Profiler::counters()[before], a.counter.get());
        EXPECT_EQ(Profiler::counters()[before + 1], b.counter.get());
    }
    EXPECT_EQ(Profiler::counters().size(), before);
    // With no counters Draw only counts frames: the frame length is known
    // after the 51st.
    ASSERT_TRUE(Profiler::counters().empty());
    ASSERT_EQ(Profiler::ticksPerFrame, 0u);
    // 51 calls enclose 50 frame lengths, so the 50th call must still leave the value at 0.
    for (int frame = 0; frame < 50; frame++) Profiler::Draw();
    EXPECT_EQ(Profiler::ticksPerFrame, 0u);
    Profiler::Draw();
    EXPECT_GT(Profiler::ticksPerFrame, 0u);
}
