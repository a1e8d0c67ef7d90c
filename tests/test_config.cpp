/*
 * Checks how configuration text becomes a table of numbers and a list of key bindings, and which
 * code each key name stands for. Most tests pass a string through parse(), which hands it to
 * parseConfig as a stream, and compare the resulting table and the bindings reduced to name and
 * code. The readConfig test takes the path through config.cfg in the working directory instead;
 * its results land in the shared AppState, so it clears the actions before and after. The last
 * test looks names up directly, without any configuration text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/AppState.h"
#include "app/Config.h"
#include "support/TestSupport.h"

namespace {

// One parse with its outcome. When ok is false, config and actions still hold what was read before
// the bad value.
struct Parsed {
    bool ok;
    ConfigTable config;
    std::vector<VelnAction> actions;
};

// Starts with empty tables on each call, so no result depends on an earlier text.
Parsed parse(const std::string& text) {
    Parsed p;
    std::istringstream in(text);
    p.ok = parseConfig(in, p.config, p.actions);
    return p;
}

// A list and not a map, because the order of the bindings and repeated names are part of what is
// tested.
std::vector<std::pair<std::string, int>> bindings(const Parsed& p) {
    std::vector<std::pair<std::string, int>> out;
    for (const VelnAction& a : p.actions) out.emplace_back(a.name, a.code);
    return out;
}

const char* workedExample =
    "[VIDEO]\nScreenX 1024\nScreenY 768\nColorBits 32\nDepthBits 24\nFullscreen 0\n"
    "[TERRAIN]\nUseVBO 1\nVboChunk 256\n"
    "[MAPPING]\nQuit ESCAPE\nConsole KEY_^\nFreeCursor TAB\nCamMoveForward NUM_W\n"
    "CamMoveBackward KEY_S\nCamMoveLeft KEY_A\nCamMoveRight KEY_D\nCamMoveUp SPACE\n"
    "CamMoveDown LEFT_CTRL\nCamPanLR MOUSE_X\nCamPanUD MOUSE_Y\nCamRoll MOUSE_Z\n";

}  // namespace

TEST(Config, WorkedExampleYieldsKeysAndBindingsInFileOrder) {
    Parsed p = parse(workedExample);
    ASSERT_TRUE(p.ok);
    // Keys of [VIDEO] and [TERRAIN] share one table, with no trace of their section.
    ConfigTable expected = {{"ScreenX", 1024}, {"ScreenY", 768}, {"ColorBits", 32}, {"DepthBits", 24},
                            {"Fullscreen", 0}, {"UseVBO", 1},    {"VboChunk", 256}};
    EXPECT_EQ(p.config, expected);
    std::vector<std::pair<std::string, int>> expectedBindings = {
        {"Quit", 257},           {"Console", 94},        {"FreeCursor", 293}, {"CamMoveForward", 87},
        {"CamMoveBackward", 83}, {"CamMoveLeft", 65},    {"CamMoveRight", 68}, {"CamMoveUp", 32},
        {"CamMoveDown", 289},    {"CamPanLR", 0},        {"CamPanUD", 1},      {"CamRoll", 2}};
    EXPECT_EQ(bindings(p), expectedBindings);

    // Line structure carries no meaning.
    std::string oneLine = workedExample;
    // Only the line breaks change, so equal results show that the parser goes by tokens and not by
    // lines.
    for (char& c : oneLine)
        if (c == '\n') c = ' ';
    Parsed flat = parse(oneLine);
    EXPECT_EQ(flat.config, p.config);
    EXPECT_EQ(bindings(flat), bindings(p));
}

TEST(Config, EdgeCases) {
    struct Case {
        const char* text;
        ConfigTable config;
        std::vector<std::pair<std::string, int>> actions;
    };
    const Case cases[] = {
        {"[VIDEO] ScreenX 800 ScreenY 600", {{"ScreenX", 800}, {"ScreenY", 600}}, {}},
        {"[VIDEO]\nScreenX 800\nScreenX 1024\n", {{"ScreenX", 1024}}, {}},
        {"[SOUND] Volume 5 [VIDEO] ScreenX 640", {{"ScreenX", 640}}, {}},
        {"ScreenX 5 [TERRAIN] UseVBO -1", {{"UseVBO", -1}}, {}},
        {"[VIDEO]\nScreenX 640", {{"ScreenX", 640}}, {}},
        {"[VIDEO]\nScreenX 640\nScreenY", {{"ScreenX", 640}}, {}},
        {"[MAPPING] Console KEY_^ CamMoveUp KEY_^ Quit", {}, {{"Console", 94}, {"CamMoveUp", 94}}},
        {"[MAPPING] Quit ESCAPE Quit TAB", {}, {{"Quit", 257}, {"Quit", 293}}},
        {"[MAPPING] Quit [VIDEO] ScreenY 1", {}, {{"Quit", 0}, {"ScreenY", 0}}},
        {"[MAPPING] Quit ESCAPE [VIDEO] ScreenY 1", {{"ScreenY", 1}}, {{"Quit", 257}}},
        {"", {}, {}},
    };
    // Tokens are read in pairs. In "[MAPPING] Quit [VIDEO] ScreenY 1" the section name is used up
    // as the key for Quit, giving code 0; the section stays [MAPPING], and ScreenY is bound to the
    // unknown key "1", again 0. In number sections a repeated key keeps its last value, while
    // bindings keep both entries.
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_TRUE(p.ok) << c.text;
        EXPECT_EQ(p.config, c.config) << c.text;
        EXPECT_EQ(bindings(p), c.actions) << c.text;
    }
}

TEST(Config, ValueThatIsNotANumberEndsReadingKeepingWhatCameBefore) {
    const char* cases[] = {
        "[VIDEO] ScreenY 600 ScreenX=1024 ScreenX 800 [MAPPING] Quit ESCAPE",
        "[VIDEO] ScreenY 600 ScreenX 1024px ScreenX 800",
        "[VIDEO] ScreenY 600 ScreenX 99999999999 ScreenX 800",
        "[VIDEO] ScreenY 600 ScreenX - ScreenX 800",
    };
    // In the first text "ScreenX=1024" is a key and the following "ScreenX" its value, which is no
    // number. The others fail on trailing letters, on a value too large for an int and on a sign
    // without digits.
    for (const char* text : cases) {
        Parsed p = parse(text);
        EXPECT_FALSE(p.ok) << text;
        // The later "ScreenX 800" is well formed but must not appear, since reading ends at the
        // bad value and does not skip it.
        EXPECT_EQ(p.config, (ConfigTable{{"ScreenY", 600}})) << text;
        EXPECT_TRUE(p.actions.empty()) << text;
    }
}

TEST(Config, VeryLongTokensAreKeptWhole) {
    // Used as key and as action name, so a fixed-size buffer in either branch would show up as a
    // cut name.
    std::string key(100000, 'K');
    Parsed p = parse("[VIDEO] " + key + " 7 [MAPPING] " + key + " ESCAPE");
    EXPECT_EQ(p.config[key], 7);
    ASSERT_EQ(p.actions.size(), 1u);
    EXPECT_EQ(p.actions[0].name, key);
}

TEST(Config, ReadConfigFromWorkingDirectory) {
    test::ScopedWorkDir dir("config");
    AppState.actions.clear();
    // No config.cfg has been written yet, and the missing file is reported as -1.
    EXPECT_EQ(readConfig(), -1);

    // An entry the file does not contain; it must be gone afterwards, because reading replaces the
    // table and does not merge into it.
    AppState.config["Stale"] = 3;
    test::writeFile("config.cfg", "[VIDEO] ScreenX 320 [MAPPING] Quit ESCAPE");
    EXPECT_EQ(readConfig(), 0);
    EXPECT_EQ(AppState.config, (ConfigTable{{"ScreenX", 320}}));
    ASSERT_EQ(AppState.actions.size(), 1u);
    EXPECT_EQ(AppState.actions[0].code, 257);
    AppState.actions.clear();
}

TEST(KeyNames, Table) {
    const std::pair<const char*, int> cases[] = {
        {"KEY_A", 65},      {"KEY_N", 78},         {"NUM_O", 79},        {"KEY_P", 80},       {"KEY_V", 86},
        {"NUM_W", 87},      {"KEY_X", 88},         {"KEY_Z", 90},        {"KEY_^", 94},       {"KEY_~", 126},
        {"KEY_0", 48},      {"KEY_9", 57},         {"KEY_.", 46},        {"KEY_,", 44},       {"KEY_-", 45},
        {"NUM_0", 302},     {"NUM_9", 311},        {"NUM_/", 312},       {"NUM_*", 313},      {"NUM_-", 314},
        {"NUM_+", 315},     {"NUM_.", 316},        {"NUM_=", 317},       {"NUM_ENTER", 318},  {"LEFT_SHIFT", 287},
        {"RIGHT_SHIFT", 288}, {"LEFT_CTRL", 289},  {"RIGHT_CTRL", 290},  {"LEFT_ALT", 291},   {"RIGHT_ALT", 292},
        {"TAB", 293},       {"ENTER", 294},        {"BACKSPACE", 295},   {"INSERT", 296},     {"DELETE", 297},
        {"PAGEUP", 298},    {"PAGEDOWN", 299},     {"HOME", 300},        {"END", 301},        {"CURSOR_UP", 283},
        {"CURSOR_DOWN", 284}, {"CURSOR_LEFT", 285}, {"CURSOR_RIGHT", 286}, {"ESCAPE", 257},   {"SPACE", 32},
        {"MOUSE_LEFT", 350}, {"MOUSE_RIGHT", 351}, {"MOUSE_MIDDLE", 352}, {"MOUSE_X", 0},     {"MOUSE_Y", 1},
        {"MOUSE_Z", 2},
        // Not in the table: O and W are NUM_O and NUM_W, names are case-sensitive, no function keys.
        {"KEY_O", 0},       {"KEY_W", 0},          {"key_a", 0},         {"F1", 0},           {"", 0},
    };
    // A result of 0 is ambiguous: it is the code of MOUSE_X and also the answer for an unknown
    // name. Keypad digits and signs have codes of their own, such as 314 for NUM_- against 45 for
    // KEY_-.
    for (const auto& [name, code] : cases) EXPECT_EQ(keyCodeFromName(name), code) << name;

    // Every letter has exactly one name.
    for (char c = 'A'; c <= 'Z'; c++) {
        // O and W are listed under NUM_ and the other letters under KEY_, yet each code is the
        // capital's character code, such as 87 for NUM_W.
        std::string name = (c == 'O' || c == 'W') ? std::string("NUM_") + c : std::string("KEY_") + c;
        EXPECT_EQ(keyCodeFromName(name), c) << name;
    }
}
