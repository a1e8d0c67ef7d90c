// The console running any bytes as a script file (".csf"): comments, stray
// and binary bytes, lines running scripts (this one included).
#include "ConsoleHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::prepareConsole();
    fuzz::writeInput("fuzz.csf", data, size);
    Console::RunScript("fuzz.csf");
    fuzz::checkConsole();
    return 0;
}
