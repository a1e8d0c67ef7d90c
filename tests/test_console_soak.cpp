// Console soak: random key sequences typed into the open console for a
// bounded time, among them every command with random and absurd parameters.
// After each line the console, its log and the terrain must be consistent,
// and the heap must not grow. VELN_SOAK_SECONDS (default 20) bounds the run,
// VELN_SOAK_SEED repeats one; the seed is printed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/AppState.h"
#include "app/Input.h"
#include "app/Window.h"
#include "base/AvailableMemory.h"
#include "console/Console.h"
#include "render/MaterialManager.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"

// Live heap bytes handed out through operator new, counted with a header in
// front of each block (malloc-backed, so every form pairs with its delete).
namespace {
std::atomic<long long> liveHeapBytes{0};
constexpr size_t header = 16;

void* counted(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    liveHeapBytes += static_cast<long long>(size);
    return block + header;
}

// The blocks come from malloc in counted(); the compiler cannot see that
// through the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void release(void* p) {
    if (!p) return;
    unsigned char* block = static_cast<unsigned char*>(p) - header;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    liveHeapBytes -= static_cast<long long>(size);
    std::free(block);
}
#pragma GCC diagnostic pop
}  // namespace

void* operator new(size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

using Clock = std::chrono::steady_clock;

// Peak resident set of the process in kilobytes.
long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> value) return value;
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

struct ParamValues {
    std::vector<std::string> ints = {"0",   "1",   "2",    "3",    "4",    "16",   "32",   "256", "512", "2048",
                                     "64", "128",  "99999", "2147483647", "99999999999999999999999", "1000"};
    std::vector<std::string> floats = {"0",   ".",     "0.0", "1.5",       "45",   "90",   "180", "360",
                                       "1" + std::string(40, '0'), "0." + std::string(50, '0') + "1",
                                       "99999999.", "0.5", "5000", "3.14159", "00000"};
    std::vector<std::string> files = {"flat.raw", "missing.raw", "short.raw", "tiny.raw", "empty.raw",
                                      "bad.tga",  "missing.tga", "x",         "flat",     "a,b-c/d.e"};
    std::vector<std::string> scripts = {"self", "missing", "junk", "ok", "nested"};
    std::vector<std::string> units = {"kmh", "mph", "mps", "knots", "k"};
};

class Soak {
public:
    explicit Soak(unsigned seed) : random_(seed) {}

    // One line: mostly a command typed in full, else random keys, each with
    // stray keys mixed in, and always an Enter at the end.
    void typeLine() {
        if (chance(0.65)) {
            typeCommand();
        } else {
            int length = pick(1, 30);
            for (int i = 0; i < length; ++i) press(randomKey());
        }
        press(Window::KeyEnter);
        ++lines_;
    }

    long lines() const { return lines_; }

private:
    std::mt19937 random_;
    ParamValues values_;
    long lines_ = 0;

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    template <class T>
    const T& any(const std::vector<T>& list) {
        return list[static_cast<size_t>(pick(0, static_cast<int>(list.size()) - 1))];
    }

    void press(int key) {
        keyCallback(key, 1);
        keyCallback(key, 0);
        checkCommandLine();
    }

    int randomKey() {
        static const int special[] = {Window::KeyBackspace, Window::KeyPageUp, Window::KeyPageDown, 32,
                                      Window::KeyEsc,       Window::KeyUp,     Window::KeyF1,       Window::KeyTab,
                                      Window::KeyDel,       '@',               '^',                 '[',
                                      0,                    399};
        switch (pick(0, 5)) {
        case 0: return pick('A', 'Z');
        case 1: return pick('a', 'z');
        case 2: return pick(',', '9');
        case 3: return pick(Window::KeyKP0, Window::KeyKP0 + 9);
        case 4: return special[pick(0, static_cast<int>(std::size(special)) - 1)];
        default: return pick(1, 399);
        }
    }

    void typeText(const std::string& text) {
        for (char c : text) {
            if (chance(0.03)) press(randomKey());
            press(static_cast<unsigned char>(c));
        }
    }

    std::string valueFor(const Console::Command& command, size_t index) {
        const Console::Param& param = command.params[index];
        if (param.type == Console::ParamInt) return chance(0.9) ? any(values_.ints) : std::to_string(pick(0, 1 << 20));
        if (param.type == Console::ParamFloat) return any(values_.floats);
        if (command.name == "script") return any(values_.scripts);
        if (command.name == "setmovementspeed") return any(values_.units);
        return any(values_.files);
    }

    void typeCommand() {
        const std::vector<Console::Command*>& commands = Console::state().commands;
        const Console::Command& command = *commands[static_cast<size_t>(pick(0, int(commands.size()) - 1))];
        typeText(command.name);
        press(' ');
        // Now and then a parameter short, to reach "Incomplete parameters".
        size_t given = command.params.size() - (chance(0.05) && !command.params.empty() ? 1 : 0);
        for (size_t i = 0; i < given; ++i) {
            typeText(valueFor(command, i));
            press(' ');
        }
    }

    // In name entry the typed name spells the path to the trie node; in
    // parameter entry the node carries a command.
    static void checkCommandLine() {
        Console::State& s = Console::state();
        ASSERT_LE(s.scrollOffset + s.visibleLines, Console::LineCount - 1);
        ASSERT_LT(Log::ring().currentLine, Console::LineCount);
        ASSERT_GE(s.paramIndex, -1);
        ASSERT_LT(s.paramIndex, Console::ParamSlots);
        std::string path;
        for (const Console::CommandNode* node = s.currentNode; node->parent; node = node->parent) {
            for (const auto& [c, child] : node->parent->children)
                if (child.get() == node) path.insert(path.begin(), c);
        }
        ASSERT_EQ(path, s.input);
        if (s.paramIndex >= 0) {
            ASSERT_NE(s.currentNode->command, nullptr);
        }
    }
};

// Either a whole map or none at all.
void expectTerrainConsistent(const Terrain& t) {
    if (!t.HasMap()) {
        const TerrainBufferStats buffers = t.BufferStats();
        EXPECT_EQ(t.PatchCount(), 0);
        EXPECT_EQ(t.Samples(), nullptr);
        EXPECT_FALSE(buffers.hasHeightBuffers);
        EXPECT_EQ(buffers.heightBuffers, 0);
        EXPECT_FALSE(buffers.hasGrid);
        EXPECT_FALSE(buffers.hasIndexBuffer);
        EXPECT_FALSE(buffers.hasLevelTables);
        EXPECT_EQ(t.Tree().nodes, nullptr);
        return;
    }
    const int n = (t.VertsPerSide() - 1) / t.PatchSize();
    ASSERT_GE(t.PatchSize(), 2);
    ASSERT_EQ(n * t.PatchSize(), t.VertsPerSide() - 1);
    ASSERT_NE(t.Tree().nodes, nullptr);
    EXPECT_EQ(t.Tree().nodeCount - t.Tree().firstLeaf, static_cast<uint32_t>(n * n));
    const TerrainBufferStats buffers = t.BufferStats();
    ASSERT_TRUE(buffers.hasHeightBuffers);
    ASSERT_GT(buffers.heightBuffers, 0);
    ASSERT_EQ(buffers.heightBuffersHeld, buffers.heightBuffers);
    EXPECT_TRUE(buffers.hasGrid);
    EXPECT_TRUE(buffers.hasIndexBuffer);
    EXPECT_TRUE(buffers.hasLevelTables);
    for (int i = 0; i < n * n; ++i) {
        ASSERT_NE(t.Patch(i).errors, nullptr);
        ASSERT_GE(t.HeightBufferOf(t.Patch(i)), 0);
        ASSERT_LT(t.Patch(i).level, t.LevelCount());
    }
}

// Culls against whatever the camera commands left (NaN included) and checks
// that the list holds each patch at most once; then empties it, as drawing
// would.
void cullAndCheck(Terrain& t) {
    if (!t.HasMap()) return;
    const int n = (t.VertsPerSide() - 1) / t.PatchSize();
    clampCameraToTerrain();
    t.Cull();
    std::set<const TerrainPatch*> seen;
    for (const TerrainPatch* p = t.Visible().front(); p; p = p->next) {
        ASSERT_TRUE(t.IndexOf(*p) >= 0 && t.IndexOf(*p) < n * n);
        ASSERT_TRUE(seen.insert(p).second) << "patch listed twice";
    }
    t.ClearVisible();
}

void writeSoakFiles() {
    std::string flat(33 * 33 * 2, '\0');
    for (size_t i = 0; i < flat.size(); i += 2) flat[i + 1] = 2;  // 512: height 1
    test::writeFile("flat.raw", flat);
    test::writeFile("short.raw", flat.substr(0, 101));
    test::writeFile("tiny.raw", "\x01");
    test::writeFile("empty.raw", "");
    test::writeFile("bad.tga", std::string("\0\0\x02", 3) + std::string(9, '\0') + "\xff\xff\xff\xff\x20\0");
    test::writeFile("self.csf", "script self\n");
    test::writeFile("nested.csf", "script ok\nscript nested\n");
    test::writeFile("ok.csf", "# a comment\nwireframe\nwireframe\ntersetlod 1\ncamsetfov 45\n");
    std::string junk;
    std::mt19937 bytes(7);
    for (int i = 0; i < 400; ++i) junk += static_cast<char>(bytes() & 0xff);
    test::writeFile("junk.csf", junk);
}

// The process's memory figures point at files that leave a small room, so
// typed map sizes beyond a few hundred are refused and the soak stays fast.
void limitMemory(const std::filesystem::path& dir, long long roomBytes) {
    MemoryFiles& files = memoryFiles();
    files.meminfo = dir / "meminfo";
    files.ownCgroups = dir / "cgroup";
    files.cgroupMount = dir / "sys";
    std::filesystem::create_directories(files.cgroupMount);
    test::writeFile(files.meminfo, "MemAvailable: 16000000 kB\n");
    test::writeFile(files.ownCgroups, "0::/\n");
    test::writeFile(files.cgroupMount / "cgroup.controllers", "memory\n");
    test::writeFile(files.cgroupMount / "memory.max", std::to_string(roomBytes) + "\n");
    test::writeFile(files.cgroupMount / "memory.current", "0\n");
}

}  // namespace

TEST(ConsoleSoak, RandomLinesKeepConsoleLogAndTerrainConsistentWithoutGrowth) {
    VELN_REQUIRE_GL();
    MaterialManager::Init();
    test::ScopedWorkDir dir("veln-soak");
    writeSoakFiles();
    const MemoryFiles savedFiles = memoryFiles();
    limitMemory(dir.path(), 1536 * 1024);
    AppState.terrainSettings.useBufferObjects = 1;
    AppState.terrainSettings.chunkSize = 128;
    AppState.consoleVisible = true;
    AppState.camera.setup(640, 480, 45, 0.5f, 5000);

    const char* secondsText = std::getenv("VELN_SOAK_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 20.0;
    const char* seedText = std::getenv("VELN_SOAK_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                   : static_cast<unsigned>(Clock::now().time_since_epoch().count());
    std::printf("console soak: seed %u (VELN_SOAK_SEED=%u repeats it), %.0f s\n", seed, seed, seconds);
    Soak soak(seed);

    // Warm up: the first map, the log ring filled, the generator's state.
    for (int i = 0; i < 300; ++i) soak.typeLine();
    AppState.terrain.reset();
    // The flight the typed flightkey lines build is state kept on purpose,
    // as the map is: bounded (kMostFlightKeys), let go like the map.
    AppState.flight = Flight{};
    const long long baseline = liveHeapBytes.load();
    long long peak = baseline;

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end && !testing::Test::HasFailure()) {
        soak.typeLine();
        Console::State& s = Console::state();
        ASSERT_EQ(s.paramIndex, -1);
        ASSERT_EQ(s.currentNode, &s.root);
        ASSERT_TRUE(s.input.empty());
        ASSERT_EQ(s.scrollOffset, 0u);
        // Enter ends with a line end, so no line is left open.
        ASSERT_TRUE(Log::ring().lines[Log::ring().currentLine].empty());
        if (AppState.terrain) {
            expectTerrainConsistent(*AppState.terrain);
            cullAndCheck(*AppState.terrain);
        }
        peak = std::max(peak, liveHeapBytes.load());
        // Now and then a fresh camera, so NaN from absurd camera values does
        // not stay for the rest of the run.
        if (soak.lines() % 200 == 0) AppState.camera.setup(640, 480, 45, 0.5f, 5000);
    }
    const double ran = std::chrono::duration<double>(Clock::now() - start).count();

    AppState.terrain.reset();
    AppState.flight = Flight{};
    const long long after = liveHeapBytes.load();
    memoryFiles() = savedFiles;
    std::printf("console soak: %ld lines in %.1f s; heap %lld bytes before, %lld after, peak %lld; peak RSS %ld kB\n",
                soak.lines(), ran, baseline, after, peak, peakResidentKb());
    // The log ring's 200 lines and the parameter slots vary in length; a
    // leak of even a few bytes per line would pass this margin in a run.
    EXPECT_LT(after - baseline, 64 * 1024);
    // A map within the 1.5 MB room, plus its buffers' bookkeeping.
    EXPECT_LT(peak - baseline, 4 * 1024 * 1024);
    EXPECT_GT(soak.lines(), 1000);
}
