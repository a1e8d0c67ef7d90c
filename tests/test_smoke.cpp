/*
 * Prints one line to the console and reads it back without its newline.
 */
#include <gtest/gtest.h>

#include "console/Console.h"

TEST(Smoke, ConsolePrintsIntoItsLog) {
    Console::Print("hello\n");
    EXPECT_EQ(Console::RecentLine(0), "hello");
}
