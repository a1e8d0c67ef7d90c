/*
 * Checks how Window::TranslateKey turns GLFW 3 key constants into the program's own key codes. One
 * test compares the result with what keyCodeFromName returns for a name, the other with literal
 * numbers. Neither opens a window, so both run without a display.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "app/Config.h"
#include "app/Window.h"

// Both sides of the comparison are computed, so this pins the agreement between the translation
// and the name lookup, not the numeric codes themselves.
TEST(WindowKeys, TranslatesToTheCodesTheKeyNamesUse) {
    const std::pair<int, const char*> named[] = {
        {GLFW_KEY_A, "KEY_A"},       {GLFW_KEY_O, "NUM_O"},          {GLFW_KEY_W, "NUM_W"},
        {GLFW_KEY_Z, "KEY_Z"},       {GLFW_KEY_0, "KEY_0"},          {GLFW_KEY_9, "KEY_9"},
        {GLFW_KEY_PERIOD, "KEY_."},  {GLFW_KEY_COMMA, "KEY_,"},      {GLFW_KEY_MINUS, "KEY_-"},
        {GLFW_KEY_GRAVE_ACCENT, "KEY_^"},
        {GLFW_KEY_KP_0, "NUM_0"},    {GLFW_KEY_KP_9, "NUM_9"},       {GLFW_KEY_KP_DIVIDE, "NUM_/"},
        {GLFW_KEY_KP_MULTIPLY, "NUM_*"}, {GLFW_KEY_KP_SUBTRACT, "NUM_-"}, {GLFW_KEY_KP_ADD, "NUM_+"},
        {GLFW_KEY_KP_DECIMAL, "NUM_."}, {GLFW_KEY_KP_EQUAL, "NUM_="}, {GLFW_KEY_KP_ENTER, "NUM_ENTER"},
        {GLFW_KEY_LEFT_SHIFT, "LEFT_SHIFT"}, {GLFW_KEY_RIGHT_SHIFT, "RIGHT_SHIFT"},
        {GLFW_KEY_LEFT_CONTROL, "LEFT_CTRL"}, {GLFW_KEY_RIGHT_CONTROL, "RIGHT_CTRL"},
        {GLFW_KEY_LEFT_ALT, "LEFT_ALT"}, {GLFW_KEY_RIGHT_ALT, "RIGHT_ALT"},
        {GLFW_KEY_TAB, "TAB"},       {GLFW_KEY_ENTER, "ENTER"},      {GLFW_KEY_BACKSPACE, "BACKSPACE"},
        {GLFW_KEY_INSERT, "INSERT"}, {GLFW_KEY_DELETE, "DELETE"},    {GLFW_KEY_PAGE_UP, "PAGEUP"},
        {GLFW_KEY_PAGE_DOWN, "PAGEDOWN"}, {GLFW_KEY_HOME, "HOME"},   {GLFW_KEY_END, "END"},
        {GLFW_KEY_UP, "CURSOR_UP"},  {GLFW_KEY_DOWN, "CURSOR_DOWN"}, {GLFW_KEY_LEFT, "CURSOR_LEFT"},
        {GLFW_KEY_RIGHT, "CURSOR_RIGHT"}, {GLFW_KEY_ESCAPE, "ESCAPE"}, {GLFW_KEY_SPACE, "SPACE"},
    };
    for (const auto& [glfw3, name] : named) EXPECT_EQ(Window::TranslateKey(glfw3), keyCodeFromName(name)) << name;
}

TEST(WindowKeys, KeysWithoutAKeyNameKeepTheirGlfw2Codes) {
    // F1 and F25 are the two ends of a consecutive run: 258 + 24 = 282. Printable keys expect
    // their character code, and keys without any code expect -1.
    const std::pair<int, int> cases[] = {
        {GLFW_KEY_F1, 258},        {GLFW_KEY_F25, 282},       {GLFW_KEY_SLASH, '/'},
        {GLFW_KEY_SEMICOLON, ';'}, {GLFW_KEY_LEFT_SUPER, 323}, {GLFW_KEY_MENU, 325},
        {GLFW_KEY_CAPS_LOCK, 320}, {GLFW_KEY_NUM_LOCK, 319},  {GLFW_KEY_PAUSE, 322},
        {GLFW_KEY_UNKNOWN, -1},    {GLFW_KEY_PRINT_SCREEN, -1}, {GLFW_KEY_WORLD_1, -1},
    };
    // The GLFW constant is printed on failure because these cases have no name to show.
    for (const auto& [glfw3, code] : cases) EXPECT_EQ(Window::TranslateKey(glfw3), code) << glfw3;
}
