// The console panel on screen: its tint with and without a background, where
// the log lines and the command line land, the hint colours and scrolling.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/Console.h"
#include "render/Font.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "support/TestSupport.h"
#include "test_render_fixtures.h"
#include "test_render_screen.h"

using screen::Pixel;

namespace {

class PanelCommand : public Console::Command {
public:
    PanelCommand() {
        name = "zzpanel";
        params = {{"fX", Console::ParamFloat}, {"fY", Console::ParamFloat}};
        Console::Register(this);
    }
    void Execute(std::string*) override {}
};
PanelCommand panelCommand;

const Pixel textColour = screen::blended(0.2f, 0.8f, 1, 1);
const Pixel plainPanel = screen::blended(0, 0.1f, 0.3f, 0.8f);

class ConsolePanel : public ::testing::Test {
protected:
    void SetUp() override {
        VELN_REQUIRE_GL();
        MaterialManager::Init();
        Console::State& s = Console::state();
        Log::Ring& log = Log::ring();
        for (std::string& line : log.lines) line.clear();
        log.currentLine = 0;
        s.scrollOffset = 0;
        s.texture = 0;
        Console::KeyPressed(294);  // Enter: empty command line
        for (std::string& line : log.lines) line.clear();
        log.currentLine = 0;
    }
    void TearDown() override {
        Font::Release();
        Console::state().texture = 0;
    }
    void type(const std::string& keys) {
        for (char c : keys) Console::KeyPressed(c);
    }
};

}  // namespace

TEST_F(ConsolePanel, TintWithoutAndWithBackground) {
    screen::frame(Console::Render);
    EXPECT_TRUE(screen::near(screen::at(50, 50), plainPanel)) << screen::at(50, 50);
    EXPECT_TRUE(screen::near(screen::at(98.5f, 98.5f), plainPanel)) << screen::at(98.5f, 98.5f);
    // A one per cent margin stays clear.
    EXPECT_TRUE(screen::near(screen::at(0.5f, 50), {})) << screen::at(0.5f, 50);
    EXPECT_TRUE(screen::near(screen::at(50, 99.5f), {})) << screen::at(50, 99.5f);

    test::ScopedWorkDir dir("panel");
    std::string bgra;
    for (int i = 0; i < 16; i++) bgra += std::string("\x32\x64\xc8\xff", 4);  // (R, G, B) = (200, 100, 50)
    test::writeFile("console.dds", fixture::dds(4, 4, 1, 0, 0, 16, bgra));
    Console::LoadTexture("console.dds");
    GLuint texture = Console::state().texture;
    ASSERT_NE(texture, 0u);
    Console::LoadTexture("console.dds");
    EXPECT_EQ(Console::state().texture, texture);
    screen::frame(Console::Render);
    EXPECT_TRUE(screen::near(screen::at(50, 50), {160, 80, 40})) << screen::at(50, 50);
    EXPECT_TRUE(screen::near(screen::at(0.5f, 50), {})) << screen::at(0.5f, 50);
    // The panel leaves the colour white and opaque.
    const float* colour = RenderState::record().color;
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 1, 1, 1}));
    MaterialManager::UnloadTexture(texture);
    Console::state().texture = 0;

    std::filesystem::remove("console.dds");
    test::markLog();
    Console::LoadTexture("console.dds");
    EXPECT_EQ(Console::state().texture, 0u);
    EXPECT_EQ(test::linesSinceMark(), std::vector<std::string>{"ERROR: Opening file console.dds failed"});
}

TEST_F(ConsolePanel, LogLinesCommandLineAndHints) {
    test::ScopedWorkDir dir("panel");
    test::writeFile("font.glf", fixture::solidFont());
    Font::Load("font.glf");
    ASSERT_TRUE(Font::IsLoaded());
    Console::Print("oldest\n");
    for (int i = 0; i < 43; i++) Console::Print("\n");
    Console::Print("MMMM\n");  // the newest finished line
    Console::Print("open");    // the line being written is not shown

    screen::frame(Console::Render);
    // Line i of 45 has its top at y = 2i: the newest at 90, "oldest" at 2.
    struct Probe {
        float x, y;
        Pixel expected;
    } probes[] = {
        {2.5f, 91, textColour}, {5.5f, 91, textColour}, {6.5f, 91, plainPanel},  // "MMMM" is 4 wide
        {2.5f, 89, plainPanel},                                                  // empty line 44
        {2.5f, 3, textColour},  {7.5f, 3, textColour}, {8.5f, 3, plainPanel},    // "oldest"
        {2.5f, 93, plainPanel},                                                  // command line starts one line lower
        {2.5f, 95, textColour},                                                  // ":>_"
        {4.5f, 95, textColour}, {5.5f, 95, plainPanel},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(screen::near(screen::at(p.x, p.y), p.expected)) << p.x << ", " << p.y << ": " << screen::at(p.x, p.y);

    // One line back: the view ends a line earlier, so the newest line goes
    // and "oldest" moves one line down.
    Console::KeyPressed(298);
    screen::frame(Console::Render);
    EXPECT_TRUE(screen::near(screen::at(2.5f, 91), plainPanel)) << screen::at(2.5f, 91);
    EXPECT_TRUE(screen::near(screen::at(2.5f, 3), plainPanel)) << screen::at(2.5f, 3);
    EXPECT_TRUE(screen::near(screen::at(2.5f, 5), textColour)) << screen::at(2.5f, 5);
    Console::KeyPressed(299);

    // ":>zzpanel _<fX><fY>": the current hint bright green, the next darker.
    type("zzpanel");
    Console::KeyPressed(' ');
    ASSERT_EQ(Console::CommandLineText(), "\n:>zzpanel _^00ff00<fX>^00aa00<fY>");
    screen::frame(Console::Render);
    struct Hint {
        float x;
        Pixel expected;
    } hints[] = {{3.5f, textColour}, {11.5f, textColour}, {12.5f, textColour},  // the solid font draws spaces too
                 {13.5f, {0, 255, 0}}, {16.5f, {0, 255, 0}}, {17.5f, {0, 170, 0}}, {20.5f, {0, 170, 0}},
                 {21.5f, plainPanel}};
    for (const Hint& h : hints)
        EXPECT_TRUE(screen::near(screen::at(h.x, 95), h.expected)) << h.x << ": " << screen::at(h.x, 95);
    Console::KeyPressed(294);
}
