// The console fed key by key: each input byte is one key press. Bytes below
// 0xe0 are taken as key codes as they are (letters, digits, punctuation,
// control codes), the rest pick the special keys (Enter, Backspace, Space,
// Page Up/Down, the keypad digits, keys the console ignores).
#include "ConsoleHarness.h"

namespace {

int keyFor(uint8_t byte) {
    static const int special[] = {294, 295, 298, 299, 32,  302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 257,
                                  283, 284, 285, 286, 293, 296, 297, 300, 301, 312, 316, 350, 399, 400, -1, 1000};
    if (byte < 0xe0) return byte;
    return special[byte - 0xe0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::prepareConsole();
    for (size_t i = 0; i < size; ++i) {
        Console::KeyPressed(keyFor(data[i]));
        fuzz::checkConsole();
    }
    return 0;
}
