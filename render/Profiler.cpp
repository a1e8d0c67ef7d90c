/*
 * Times stretches of work in processor ticks and shows each counter as a small graph box. Start
 * and Stop bracket the work, AddSample averages the measured pairs over an interval and puts the
 * result in a ring, and the two Draw functions lay out the boxes and paint ring and labels. The
 * counters share the list behind counters(), the on/off switch, the measured cost of a tick
 * reading and the mean frame length. A counter is drawn by Profiler::Draw only if CreateCounter
 * put it in that list.
 */
#include "render/Profiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/Font.h"
#include "render/GL.h"
#include "render/RenderState.h"

namespace Profiler {

bool enabled = true;
float topOffset = 0;
unsigned tickOverhead = 0;
unsigned ticksPerFrame = 0;

namespace {
unsigned frameCount = 0;
unsigned lastFrameStamp = 0;
}  // namespace

// A function-local static exists from the first call on, so a counter created during static
// initialisation already finds the list.
std::vector<ProfileCounter*>& counters() {
    static std::vector<ProfileCounter*> v;
    return v;
}

// The list holds plain pointers and deletes nothing; deleting a counter takes it out of the list
// through its destructor.
ProfileCounter* CreateCounter(const char* name, float interval, float historySpan) {
    ProfileCounter* counter = new ProfileCounter(name, interval, historySpan);
    counters().push_back(counter);
    return counter;
}

unsigned historySizeFor(float interval, float historySpan) {
    // An interval of 0.5 with a span of 10 gives 20 slots; with interval 0 the span itself is the
    // number of slots. The limits are applied before the cast, since converting an out-of-range
    // double to unsigned is undefined.
    double slots = interval != 0 ? double(historySpan) / double(interval) : double(historySpan);
    if (!(slots >= 2)) return 2;  // also NaN and negative spans
    if (slots >= maxHistorySize) return maxHistorySize;
    return static_cast<unsigned>(slots);
}

float boxScale(size_t n) {
    if (n > 77) return 0.5f;
    if (n > 70) return 0.5454f;
    if (n > 60) return 0.57f;
    if (n > 54) return 0.6f;
    if (n > 40) return 0.666f;
    if (n > 35) return 0.75f;
    if (n > 28) return 0.8f;
    if (n > 24) return 0.857f;
    return 1.0f;
}

// Truncates to whole boxes: 1.0 gives 6 and 0.75 gives 8.
unsigned boxesPerColumn(float scale) { return static_cast<unsigned>(6.0 / double(scale)); }

// Fills columns from the top. Box 8 of 10 has scale 1 and 6 boxes a column, so it is row 2 of
// column 1, at x 25.5 and y 35.5. The 25 by 16 pitch leaves one unit between boxes of 24 by 15.
void boxPosition(size_t index, size_t count, float& x, float& y) {
    float s = boxScale(count);
    unsigned perColumn = boxesPerColumn(s);
    x = float(index / perColumn) * 25 * s + 0.5f;
    y = float(index % perColumn) * 16 * s + 3.5f;
}

Unit unitFor(unsigned maxTicks) {
    if (maxTicks > 1000000) return {"mt", 1000000};
    if (maxTicks > 1000) return {"kt", 1000};
    return {"t", 1};
}

namespace {

// Share of a whole frame in per cent; 0 until the frame length is known.
float frameShare(unsigned ticks) {
    if (ticksPerFrame == 0) return 0;
    return float(ticks) * (100.0f / float(ticksPerFrame));
}

std::string format(const char* pattern, auto... values) {
    // Longer texts are cut to 49 characters by snprintf.
    char text[50];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

Labels labelsFor(const ProfileCounter& c) {
    // The maximum picks one unit for all the figures, so they can be compared; the divisions drop
    // fractions, and 1999 ticks show as 1 kt.
    Unit unit = unitFor(c.maxTicks);
    Labels labels;
    labels.figures = format("%d(%.1f%%)\n%d(%.1f%%)\n%d(%.1f%%)", int(c.maxTicks / unit.divisor),
                            double(frameShare(c.maxTicks)), int(c.averageTicks / unit.divisor),
                            double(frameShare(c.averageTicks)), int(c.minTicks / unit.divisor),
                            double(frameShare(c.minTicks)));
    // yScale is one over the full scale in ticks: for a maximum of 4500 it is 1/10000, which reads
    // "10kt".
    labels.fullScale = format("%.0f%s", double(1.0f / (float(unit.divisor) * c.yScale)), unit.name);
    labels.span = c.interval != 0 ? format("-%.2fs", double(c.historySpan)) : format("-%.0f", double(c.historySpan));
    // historyPos is the slot written next, so the newest value lies one before it, or in the last
    // slot when it has just wrapped to 0.
    unsigned newest = c.historyPos ? c.historyPos - 1 : c.historySize - 1;
    labels.newest = format("%d%s", int(c.history[newest] / unit.divisor), unit.name);
    return labels;
}

void Draw() {
    if (!enabled) return;
    // Every 51st enabled call renews the mean frame length. The stamps are the low 32 bits of the
    // counter; their unsigned difference survives one wrap, as long as the 51 frames take fewer
    // than 2^32 ticks.
    if (++frameCount > 50) {
        unsigned now = static_cast<unsigned>(readTicks());
        ticksPerFrame = (now - lastFrameStamp) / frameCount;
        lastFrameStamp = now;
        frameCount = 0;
    }
    std::vector<ProfileCounter*>& all = counters();
    float scale = boxScale(all.size());
    for (size_t i = 0; i < all.size(); i++) {
        float x, y;
        boxPosition(i, all.size(), x, y);
        all[i]->Draw(x, y + topOffset, scale);
    }
}

}  // namespace Profiler

ProfileCounter::ProfileCounter(const char* counterName, float sampleInterval, float span)
    : interval(sampleInterval), name(counterName), historySpan(span) {
    // Two readings back to back give the cost of a reading itself, which Stop subtracts. It is
    // kept for all later counters.
    if (Profiler::tickOverhead == 0) {
        uint64_t first = readTicks();
        uint64_t second = readTicks();
        Profiler::tickOverhead = static_cast<unsigned>(second) - static_cast<unsigned>(first);
    }
    historySize = Profiler::historySizeFor(interval, historySpan);
    // The zeroed slots match the starting historyTotal of 0, from which AddSample subtracts each
    // value it overwrites.
    history = new unsigned[historySize]();
    xStep = 1.0f / float(historySize - 1);
    if (!Font::IsLoaded()) Font::Load("verdanasmall.glf");
}

ProfileCounter::~ProfileCounter() {
    std::vector<ProfileCounter*>& all = Profiler::counters();
    // A counter constructed without CreateCounter is not in the list, hence the check before
    // erasing.
    auto it = std::find(all.begin(), all.end(), this);
    if (it != all.end()) all.erase(it);
    delete[] history;
}

void ProfileCounter::Start() {
    if (Profiler::enabled) startTicks = readTicks();
}

void ProfileCounter::Stop() {
    if (!Profiler::enabled) return;
    uint64_t now = readTicks();
    // The signed cast turns a pair shorter than the overhead into a small negative number instead
    // of a huge one.
    int64_t ticks = static_cast<int64_t>(now - (startTicks + Profiler::tickOverhead));
    AddSample(ticks, timer.tick());
}

void ProfileCounter::AddSample(int64_t ticks, float seconds) {
    accumulatedTicks += ticks;
    elapsed += seconds;
    sampleCount += 1;
    if (elapsed < interval) return;

    unsigned v = static_cast<unsigned>(accumulatedTicks / int64_t(sampleCount));
    // The value about to be overwritten must be read first: the extremes and the running total
    // both depend on it.
    unsigned old = history[historyPos];
    // If the slot being overwritten held an extreme, that extreme is set to 0 as a mark, and the
    // ring is searched again once the new value is in.
    if (v >= maxTicks)
        maxTicks = v;
    else if (old == maxTicks)
        maxTicks = 0;
    if (v <= minTicks)
        minTicks = v;
    else if (old == minTicks)
        minTicks = 0;
    // The unsigned difference may wrap, yet the sum comes out right: replacing 500 by 300 lowers
    // the total by 200. The average divides by all slots, so empty ones count as 0 until the ring
    // is full.
    historyTotal += v - old;
    averageTicks = historyTotal / historySize;
    history[historyPos++] = v;
    if (minTicks == 0) minTicks = *std::min_element(history, history + historySize);
    if (maxTicks == 0) maxTicks = *std::max_element(history, history + historySize);
    if (historyPos >= historySize) historyPos = 0;
    // The excess is carried over: 0.52 s against an interval of 0.5 leaves 0.02 for the next one.
    elapsed -= interval;
    accumulatedTicks = 0;
    sampleCount = 0;

    // A 64-bit full scale: ten times a maximum above 10^9 would wrap.
    uint64_t fullScale = 1;
    while (fullScale < maxTicks) fullScale *= 10;
    // The full scale is the first power of ten not below the maximum: 4500 gives 10000, 1000 stays
    // 1000.
    yScale = 1.0f / float(fullScale);
}

namespace {

// Draws in a unit square that the caller's matrix stretches. It switches texturing off past the
// render-state cache, so the caller has to restore it.
void drawBackgroundAndGrid() {
    RenderState::SetColor(0, 0.3f, 0, 0.75f);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(0, 1);
    glVertex2f(1, 1);
    glVertex2f(1, 0);
    glEnd();

    RenderState::SetColor(0, 0.5f, 0, 0.75f);
    glBegin(GL_LINES);
    for (float x : {0.125f, 0.375f, 0.625f, 0.875f}) {
        glVertex2f(x, 0);
        glVertex2f(x, 1);
    }
    for (float at : {0.25f, 0.5f, 0.75f}) {
        glVertex2f(at, 0);
        glVertex2f(at, 1);
        glVertex2f(0, at);
        glVertex2f(1, at);
    }
    glEnd();
}

}  // namespace

void ProfileCounter::Draw(float x, float y, float scale) {
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(scale, scale, 0);
    glPushMatrix();
    glScalef(24, 15, 0);
    drawBackgroundAndGrid();

    // Moves the origin to the bottom edge and flips y, so larger values rise. At a full scale of
    // 10000, a value of 4500 lies 0.45 of the box height above the bottom.
    glTranslatef(0, 1, 0);
    glScalef(xStep, -yScale, 0);
    RenderState::SetColor(1, 1, 1, 1.75f);
    glBegin(GL_LINE_STRIP);
    // Starting at historyPos, the oldest slot, puts time from left to right with the newest value
    // at the right edge.
    for (unsigned k = 0; k < historySize; k++) glVertex2f(float(k), float(history[(historyPos + k) % historySize]));
    glEnd();
    // Texturing goes back on only if it was on before the box, so that GL
    // keeps agreeing with the render-state cache.
    if (RenderState::record().texture2DEnabled) glEnable(GL_TEXTURE_2D);
    // Drops the stretch to 24 by 15, so the texts are placed in box units.
    glPopMatrix();

    Profiler::Labels labels = Profiler::labelsFor(*this);
    RenderState::SetColor(1, 1, 1, 0.75f);
    Font::DrawText(name, 0, 0, 2, false);
    Font::DrawText(labels.figures, 0, 4.5f, 2, false);
    Font::DrawText(labels.fullScale, 24, 0, 2, true);
    Font::DrawText(labels.span, 0, 13, 2, false);
    Font::DrawText(labels.newest, 24, 13, 2, true);
    glPopMatrix();
    RenderState::SetAlpha(1);
}
