#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "console/Console.h"
#include "support/TestSupport.h"

// Commands of this test all begin with "q", which no command of the program
// uses, so they share the trie with the real command set without meeting it.
namespace {

struct Recorded {
    std::string name;
    std::vector<std::string> params;
};
std::vector<Recorded> executed;

class TestCommand : public Console::Command {
public:
    TestCommand(const char* n, std::vector<Console::Param> p) {
        name = n;
        params = std::move(p);
        Console::Register(this);
    }
    void Execute(std::string* texts) override {
        executed.push_back({name, std::vector<std::string>(texts, texts + params.size())});
    }
};

class ScriptCommand : public Console::Command {
public:
    ScriptCommand() {
        name = "qscript";
        params = {{"sScript", Console::ParamString}};
        Console::Register(this);
    }
    void Execute(std::string* texts) override { Console::RunScript(texts[0] + ".csf"); }
};

// Stops the running scripts, as the program does when Quit is pressed
// during a build a script started.
class HaltCommand : public Console::Command {
public:
    HaltCommand() {
        name = "qhalt";
        Console::Register(this);
    }
    void Execute(std::string*) override { Console::StopScripts(); }
};

TestCommand qalpha("qalpha", {});
TestCommand qfloat("qfloat", {{"fValue", Console::ParamFloat}});
TestCommand qint("qint", {{"iValue", Console::ParamInt}});
TestCommand qstr("qstr", {{"sText", Console::ParamString}});
TestCommand qbool("qbool", {{"bA", Console::ParamBool}, {"bB", Console::ParamBool}});
TestCommand qset("qset", {{"iLevel", Console::ParamInt}});
TestCommand qsetstep("qsetstep", {{"fStep", Console::ParamFloat}});
TestCommand qxyz("qxyz", {{"fX", Console::ParamFloat}, {"fY", Console::ParamFloat}, {"fZ", Console::ParamFloat}});
ScriptCommand qscript;
HaltCommand qhalt;

// Types text as key codes the way the window layer delivers them: letters as
// upper-case codes, "\n" as Enter, "\b" as Backspace.
void type(const std::string& text) {
    for (char c : text) {
        if (c == '\n')
            Console::KeyPressed(294);
        else if (c == '\b')
            Console::KeyPressed(295);
        else if (c >= 'a' && c <= 'z')
            Console::KeyPressed(c - 32);
        else
            Console::KeyPressed(static_cast<unsigned char>(c));
    }
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Console::State& s = Console::state();
        s.autotype = true;
        s.input.clear();
        s.currentNode = &s.root;
        s.paramIndex = -1;
        s.scrollOffset = 0;
        s.completedAhead.clear();
        executed.clear();
        test::markLog();
    }
    static Console::State& s() { return Console::state(); }
};

// The command line as Enter would see it: the command reached, the name and
// the parameter slots up to the open one.
struct CommandLineState {
    Console::Command* command;
    std::string input;
    std::vector<std::string> params;
    bool operator==(const CommandLineState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CommandLineState& line) {
    out << "'" << line.input << "'";
    for (const std::string& p : line.params) out << " '" << p << "'";
    return out;
}

CommandLineState commandLine() {
    Console::State& s = Console::state();
    CommandLineState line{s.currentNode->command, s.input, {}};
    for (int j = 0; j <= s.paramIndex; j++) line.params.push_back(s.paramTexts[j]);
    return line;
}

// Empties the command line with Backspace alone, as a person would.
void eraseLine() {
    Console::State& s = Console::state();
    for (int i = 0; i < 10000 && (s.paramIndex >= 0 || s.currentNode != &s.root); i++) Console::KeyPressed(295);
    ASSERT_EQ(s.input, "");
}

// What a parameter of each type is given in the tables below; the string
// begins with letters a completed name could still be waiting for.
std::string sampleParam(int type) {
    switch (type) {
    case Console::ParamInt: return "12";
    case Console::ParamFloat: return "-1.5";
    case Console::ParamBool: return "1";
    default: return "pt/n44w072-512";
    }
}

}  // namespace

TEST_F(ConsoleTest, EnterOnEmptyLine) {
    type("\n");
    EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{" : ", "Unknown command", ""}));
}

TEST_F(ConsoleTest, AutotypeCompletesToALeafAndOpensTheFirstParameter) {
    type("qa");
    EXPECT_EQ(s().input, "qalpha");
    EXPECT_EQ(s().paramIndex, 0);
    type("\n");
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].name, "qalpha");
    // The echo ends with a space for the empty open slot.
    EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{" : qalpha ", ""}));
}

TEST_F(ConsoleTest, CompletionStopsAtBranchesAndAtNodesCarryingACommand) {
    type("q");
    EXPECT_EQ(s().input, "q");
    type("s");
    EXPECT_EQ(s().input, "qs");  // "qscript", "qset", "qsetstep", "qstr" branch here
    type("e");
    EXPECT_EQ(s().input, "qset");  // carries a command although "qsetstep" continues
    EXPECT_EQ(s().paramIndex, -1);
    // Backspace goes back to the previous branch point in one press.
    type("s");
    EXPECT_EQ(s().input, "qsetstep");
    EXPECT_EQ(s().paramIndex, 0);
    type("\b\b");
    EXPECT_EQ(s().input, "qs");
    type("\b\b\b");
    EXPECT_EQ(s().input, "");
    EXPECT_EQ(s().currentNode, &s().root);
}

TEST_F(ConsoleTest, CharactersThatContinueNoNameAreConsumedAndDropped) {
    EXPECT_TRUE(Console::KeyPressed('7'));
    EXPECT_TRUE(Console::KeyPressed('X'));
    EXPECT_EQ(s().input, "");
    type("qalz");
    EXPECT_EQ(s().input, "qalpha");
    // Keys the console has no use for are left to the application.
    for (int key : {257, 293, 283, 289, 94, 96, 64, 126, 43})
        EXPECT_FALSE(Console::KeyPressed(key)) << key;
}

TEST_F(ConsoleTest, ParameterTypesRefuseWhatTheyCannotHold) {
    struct Case {
        const char* typed;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        {"qf-1.2.3\n", {"-1.23"}},
        // One sign, and only in front.
        {"qf--3\n", {"-3"}},
        {"qf4-5\n", {"45"}},
        {"qx-1 -.5 6-\n", {"-1", "-.5", "6"}},
        {"qi-5\n", {"5"}},
        {"qf.\n", {"0.0"}},
        {"qi1.5\n", {"15"}},
        {"qst a/b,c-d.e\n", {"a/b,c-d.e"}},
        {"qb1 x0\n", {"1", "0"}},
        {"qx1 2 3 4 5\n", {"1", "2", "3"}},
        {"qx7  8 9\n", {"7", "8", "9"}},
    };
    for (const Case& c : cases) {
        executed.clear();
        type(c.typed);
        ASSERT_EQ(executed.size(), 1u) << c.typed;
        EXPECT_EQ(executed[0].params, c.params) << c.typed;
    }
}

TEST_F(ConsoleTest, KeypadDigitsAndCapitalsAreConsoleCharacters) {
    type("qi");
    for (int key = 302; key <= 311; key++) EXPECT_TRUE(Console::KeyPressed(key));
    type("\n");
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].params[0], "0123456789");
}

TEST_F(ConsoleTest, IncompleteParametersDoNotRunTheCommand) {
    type("qx1 2\n");
    type("qf\n");
    s().autotype = false;
    type("qset\n");  // name entry: no parameter begun at all
    EXPECT_TRUE(executed.empty());
    auto lines = test::linesSinceMark();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Incomplete parameters"), 3);
    EXPECT_EQ(lines[0], " : qxyz 1 2 ");
    EXPECT_EQ(lines[6], " : qset");
}

TEST_F(ConsoleTest, FloatsBeyondAFloatsRangeDoNotRunTheCommand) {
    const std::string huge = "1" + std::string(38, '0');  // 1e38 still fits a float
    struct Case {
        std::string typed;
        std::string refusal;  // "" when the command runs
    };
    const Case cases[] = {
        {"qx1 " + huge + "0 3\n", "ERROR: fY is too large a number, qxyz not run"},
        {"qx-" + huge + "0 " + huge + "0 3\n", "ERROR: fX is too large a number, qxyz not run"},
        {"qf" + std::string(400, '9') + "\n", "ERROR: fValue is too large a number, qfloat not run"},
        {"qf-" + huge + "\n", ""},
        {"qf." + std::string(400, '0') + "1\n", ""},
        // Integers are clamped by the commands that take them, as before.
        {"qi" + huge + "0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        executed.clear();
        test::markLog();
        type(c.typed);
        const auto lines = test::linesSinceMark();
        ASSERT_EQ(lines.size(), c.refusal.empty() ? 2u : 3u);
        if (c.refusal.empty()) {
            EXPECT_EQ(executed.size(), 1u);
        } else {
            EXPECT_TRUE(executed.empty());
            EXPECT_EQ(lines[1], c.refusal);
        }
    }
}

TEST_F(ConsoleTest, BackspaceWalksBackThroughParameterSlots) {
    type("qx12 3");
    EXPECT_EQ(s().paramIndex, 1);
    type("\b\b");  // removes "3", then leaves the empty slot 1
    EXPECT_EQ(s().paramIndex, 0);
    type("\b");  // edits the end of slot 0
    EXPECT_EQ(s().paramTexts[0], "1");
    type("\b\b");
    EXPECT_EQ(s().paramIndex, -1);
    EXPECT_EQ(s().input, "qxyz");
}

TEST_F(ConsoleTest, WithoutAutotypeSpaceCompletesAndNamesAreTypedInFull) {
    s().autotype = false;
    type("qal");
    EXPECT_EQ(s().input, "qal");
    // Space completes; at a leaf completion also opens the first parameter.
    type(" ");
    EXPECT_EQ(s().input, "qalpha");
    EXPECT_EQ(s().paramIndex, 0);
    type("\n");
    EXPECT_EQ(executed.size(), 1u);
    // Space at a node that carries a command begins its parameters.
    type("qset");
    EXPECT_EQ(s().paramIndex, -1);
    type(" 3\n");
    ASSERT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[1].params[0], "3");
}

TEST_F(ConsoleTest, CommandLineTextShowsCursorAndHints) {
    type("qx");
    EXPECT_EQ(Console::CommandLineText(), "\n:>qxyz _^00ff00<fX>^00aa00<fY><fZ>");
    type("1 2 3 ");
    EXPECT_EQ(Console::CommandLineText(), "\n:>qxyz 1 2 3 ^00ff00");
    type("\n");
    EXPECT_EQ(Console::CommandLineText(), "\n:>_");
}

TEST_F(ConsoleTest, ScrollingStopsAtTheEndsAndEnterResetsIt) {
    for (int i = 0; i < 300; i++) Console::KeyPressed(298);
    EXPECT_EQ(s().scrollOffset, 154u);
    for (int i = 0; i < 3; i++) Console::KeyPressed(299);
    EXPECT_EQ(s().scrollOffset, 151u);
    type("\n");
    EXPECT_EQ(s().scrollOffset, 0u);
    Console::KeyPressed(299);
    EXPECT_EQ(s().scrollOffset, 0u);
}

TEST_F(ConsoleTest, LogRingKeepsTheNewest200Lines) {
    Console::Print("partial");
    Console::Print(" line\n");
    EXPECT_EQ(Console::RecentLine(0), "partial line");
    for (int i = 0; i < 250; i++) Console::Print("line " + std::to_string(i) + "\n");
    EXPECT_EQ(Console::RecentLine(0), "line 249");
    EXPECT_EQ(Console::RecentLine(198), "line 51");
    Console::Print(std::string(100000, 'x') + "\n");
    EXPECT_EQ(Console::RecentLine(0).size(), 100000u);
}

TEST_F(ConsoleTest, ToggleReportsTheNewState) {
    bool flag = false;
    Console::Toggle(&flag, "Wireframe");
    Console::Toggle(&flag, "Wireframe");
    EXPECT_FALSE(flag);
    EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{"Wireframe enabled", "Wireframe disabled"}));
}

TEST_F(ConsoleTest, ListIsSortedByNameWithParameterNames) {
    Console::ListCommands();
    auto lines = test::linesSinceMark();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Available Console Commands:");
    EXPECT_EQ(lines.back(), "");
    std::vector<std::string> listed(lines.begin() + 2, lines.end() - 1);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_NE(std::find(listed.begin(), listed.end(), "qxyz <fX> <fY> <fZ>"), listed.end());
    EXPECT_EQ(listed.size(), Console::state().commands.size());
}

TEST_F(ConsoleTest, ScriptsFeedTheCommandLine) {
    test::ScopedWorkDir dir("script");
    s().autotype = true;
    test::writeFile("a.csf",
                    "# comment line\nqxyz 1 2 3\r\n\tQALPHA\n#last\n"
                    "qstr " + std::string(50000, 'z') + "\nqint 4");
    Console::RunScript("a.csf");
    ASSERT_EQ(executed.size(), 3u);
    EXPECT_EQ(executed[0].params, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(executed[1].name, "qalpha");
    EXPECT_EQ(executed[2].params[0].size(), 50000u);
    // The last line had no line break: it stays typed on the command line.
    EXPECT_EQ(s().input, "qint");
    EXPECT_EQ(s().paramTexts[0], "4");
    EXPECT_TRUE(s().autotype);

    // A comment as the last line without a line break ends the script normally.
    type("\n");
    executed.clear();
    test::writeFile("b.csf", "qalpha\n# the end");
    Console::RunScript("b.csf");
    EXPECT_EQ(executed.size(), 1u);
    EXPECT_EQ(s().input, "");
}

TEST_F(ConsoleTest, MissingScriptIsReported) {
    test::ScopedWorkDir dir("script");
    Console::RunScript("nothere.csf");
    Console::RunScript(std::string(80, 'n') + ".csf");
    // The long message is cut to its 50-byte buffer, so it loses its line break.
    EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{"Scriptfile nothere.csf not found!"}));
    EXPECT_EQ(Log::ring().lines[Log::ring().currentLine], "Scriptfile " + std::string(38, 'n'));
    Console::Print("\n");
    EXPECT_TRUE(s().autotype);
}

namespace {
size_t linesStartingWith(const std::string& start) {
    auto lines = test::linesSinceMark();
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}
}  // namespace

TEST_F(ConsoleTest, ScriptsThatRunThemselvesAreRefusedAtOnce) {
    test::ScopedWorkDir dir("script");
    // Through another script, and directly several times over: with only a
    // depth limit the second file would run 3^16 times.
    test::writeFile("loop.csf", "qalpha\nqscript other\n");
    test::writeFile("other.csf", "qscript loop\n");
    test::writeFile("thrice.csf", "qalpha\nqscript thrice\nqscript ./thrice\nqscript thrice\n");
    struct Case {
        const char* script;
        size_t refusals;
    } cases[] = {{"loop.csf", 1}, {"thrice.csf", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        test::markLog();
        executed.clear();
        Console::RunScript(c.script);
        EXPECT_EQ(linesStartingWith("ERROR: Script "), c.refusals);
        EXPECT_EQ(executed.size(), 1u);
        EXPECT_TRUE(s().runningScripts.empty());
        EXPECT_TRUE(s().autotype);
    }
    // A script may run again once it has ended.
    test::writeFile("twice.csf", "qscript once\nqscript once\n");
    test::writeFile("once.csf", "qalpha\n");
    executed.clear();
    Console::RunScript("twice.csf");
    EXPECT_EQ(executed.size(), 2u);
    // The console still works.
    executed.clear();
    type("qal\n");
    EXPECT_EQ(executed.size(), 1u);
}

TEST_F(ConsoleTest, ChainsOfDifferentScriptsStopAtTheDepthLimit) {
    test::ScopedWorkDir dir("script");
    const std::size_t files = Console::MaxScriptDepth + 4;
    for (std::size_t i = 0; i < files; ++i)
        test::writeFile("s" + std::to_string(i) + ".csf", "qalpha\nqscript s" + std::to_string(i + 1) + "\n");
    Console::RunScript("s0.csf");
    EXPECT_EQ(linesStartingWith("ERROR: Scripts nested too deep"), 1u);
    EXPECT_EQ(executed.size(), Console::MaxScriptDepth);
    EXPECT_TRUE(s().runningScripts.empty());
}

TEST_F(ConsoleTest, StoppedScriptsEndAfterTheirCurrentLine) {
    test::ScopedWorkDir dir("script");
    test::writeFile("outer.csf", "qalpha\nqscript inner\nqalpha\n");
    test::writeFile("inner.csf", "qalpha\nqhalt\nqalpha\n");
    test::writeFile("last.csf", "qalpha\nqhalt\n");
    Console::RunScript("outer.csf");
    EXPECT_EQ(executed.size(), 2u);
    EXPECT_EQ(linesStartingWith("Script inner.csf stopped before its end"), 1u);
    EXPECT_EQ(linesStartingWith("Script outer.csf stopped before its end"), 1u);
    EXPECT_TRUE(s().runningScripts.empty());
    EXPECT_TRUE(s().autotype);
    EXPECT_EQ(s().input, "");

    // Stopped on its last line, a script has nothing left to report.
    test::markLog();
    Console::RunScript("last.csf");
    EXPECT_EQ(linesStartingWith("Script last.csf stopped"), 0u);

    // Once the scripts have returned, and outside any script, a stop leaves
    // the next script whole.
    test::writeFile("whole.csf", "qalpha\nqalpha\n");
    Console::StopScripts();
    executed.clear();
    Console::RunScript("whole.csf");
    EXPECT_EQ(executed.size(), 2u);
}

// Completion runs ahead of a person who types a whole name: "sc" already
// shows "scr", so the "r" typed next must be taken as typed over the
// completed one, not dropped (it continues no name there) and not sent to a
// parameter completion opened. Every registered name, typed in full with
// autotype on and followed by a parameter for each slot, gives the command
// line the same keys give with autotype off.
TEST_F(ConsoleTest, EveryNameTypedInFullGivesThatCommand) {
    ASSERT_GT(s().commands.size(), 20u);
    for (Console::Command* command : s().commands) {
        std::string keys = command->name + " ";
        std::vector<std::string> params;
        for (const Console::Param& param : command->params) {
            params.push_back(sampleParam(param.type));
            keys += params.back() + " ";
        }
        // A space after the last parameter commits it and opens the next
        // slot, empty (Bool commits as its digit is typed).
        if (!command->params.empty()) params.push_back("");
        if (command->params.empty()) params = {""};
        const CommandLineState expected{command, command->name, params};

        s().autotype = true;
        type(keys);
        EXPECT_EQ(commandLine(), expected) << keys << " with autotype on";
        eraseLine();
        s().autotype = false;
        type(keys);
        EXPECT_EQ(commandLine(), expected) << keys << " with autotype off";
        eraseLine();
    }
    s().autotype = true;
}

// Abbreviations keep working: typing only the letters that choose a branch
// (what completion cannot know) reaches every name.
TEST_F(ConsoleTest, EveryNameIsReachedByItsBranchLetters) {
    for (Console::Command* command : s().commands) {
        // The letters read off the trie: each one chooses a child, and
        // completion supplies the rest up to the next branch.
        // A branch letter that is also the first character completion put
        // on the line is taken as typed over it, so it is typed once more
        // ("tse" completes "terset", the next "e" types over its "e").
        const std::string& name = command->name;
        std::string branchLetters;
        const Console::CommandNode* node = &s().root;
        char completedFirst = 0;
        for (size_t at = 0; at < name.size();) {
            if (name[at] == completedFirst) branchLetters += name[at];
            branchLetters += name[at];
            node = node->children.at(name[at++]).get();
            completedFirst = at < name.size() && node->children.size() == 1 && !node->command ? name[at] : 0;
            while (at < name.size() && node->children.size() == 1 && !node->command)
                node = node->children.at(name[at++]).get();
        }
        type(branchLetters);
        EXPECT_EQ(s().input, name) << "typed " << branchLetters;
        EXPECT_EQ(s().currentNode->command, command) << name;
        eraseLine();
    }
}

TEST_F(ConsoleTest, TypingOverCompletedCharacters) {
    struct Case {
        const char* typed;
        const char* input;
        std::vector<std::string> params;
    } cases[] = {
        // Whole names, and the name with letters skipped where it branches.
        {"qscript pt", "qscript", {"pt"}},
        {"qscr pt", "qscript", {"pt"}},
        {"qsc pt", "qscript", {"pt"}},
        {"qstr rest", "qstr", {"rest"}},
        {"qst rest", "qstr", {"rest"}},
        // No space: once the completed letters are typed, the next key
        // starts the parameter; one that differs from them starts it at once.
        {"qstrrest", "qstr", {"rest"}},
        {"qint7", "qint", {"7"}},
        {"qi7", "qint", {"7"}},
        // A completed letter that differs from the typed one ends the run:
        // "qfl" then "x" goes to the float, which refuses it.
        {"qflx2", "qfloat", {"2"}},
        // A name that carries a command where a longer one continues.
        {"qset 4", "qset", {"4"}},
        {"qsetstep 4", "qsetstep", {"4"}},
        {"qsets 4", "qsetstep", {"4"}},
        // Bool parameters commit as they are typed.
        {"qbool 1 0", "qbool", {"1", "0", ""}},
    };
    for (const Case& c : cases) {
        type(c.typed);
        EXPECT_EQ(s().input, c.input) << c.typed;
        std::vector<std::string> params;
        for (int j = 0; j <= s().paramIndex; j++) params.push_back(s().paramTexts[j]);
        EXPECT_EQ(params, c.params) << c.typed;
        eraseLine();
    }
}

TEST_F(ConsoleTest, TypingOverEndsAtEveryEditingKey) {
    // Backspace takes the completed letters away, and with them what they
    // were waiting for: "t" after it chooses a branch again.
    type("qse");
    EXPECT_EQ(s().input, "qset");
    type("\bt");
    EXPECT_EQ(s().input, "qstr");
    eraseLine();
    // Space after an abbreviation: the parameter begins with the letters
    // completion had put on the line.
    type("qst r");
    EXPECT_EQ(s().paramTexts[0], "r");
    eraseLine();
}

// A binary file named as a script would run whatever commands its stray
// bytes spell; it is refused whole from its first block.
TEST_F(ConsoleTest, ScriptsThatAreNotTextStopBeforeAnyLine) {
    test::ScopedWorkDir dir("script");
    std::string controls;  // one control character in 16 bytes: 6 %
    for (int i = 0; i < 64; ++i) controls += "qalpha\nqalph\x1b" "a\n";
    std::string fewControls;  // one in 63 bytes: a stray form feed or escape
    for (int i = 0; i < 16; ++i) fewControls += "qalpha\n# page\f" + std::string(48, '-') + "\n";
    struct Case {
        const char* name;
        std::string contents;
        std::size_t runs;  // qalpha lines run; none, and one refusal line, when not text
        bool text;
    };
    const Case cases[] = {
        {"nul.csf", std::string("qalpha\nqalpha\n\0qalpha\n", 22), 0, false},
        {"controls.csf", controls, 0, false},
        {"utf16.csf", std::string("q\0a\0l\0p\0h\0a\0\n\0", 14), 0, false},
        {"fewcontrols.csf", fewControls, 16, true},
        {"crlf.csf", "\tqalpha\r\nqalpha\r\n", 2, true},
        {"utf8.csf", "# Bär, Öl, 東京\nqalpha\n", 1, true},
        {"empty.csf", "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(c.name, c.contents);
        test::markLog();
        executed.clear();
        Console::RunScript(c.name);
        EXPECT_EQ(executed.size(), c.runs);
        const auto lines = test::linesSinceMark();
        if (c.text)
            EXPECT_EQ(linesStartingWith("ERROR:"), 0u);
        else
            EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: Script " + std::string(c.name) +
                                                       " is not a text file, not running it"}));
        EXPECT_TRUE(s().runningScripts.empty());
        EXPECT_TRUE(s().autotype);
        EXPECT_EQ(s().input, "");
    }
}

namespace {

// `count` bytes from a fixed seed, drawn from `alphabet` when it is given,
// else from all 256.
std::string randomBytes(std::size_t count, unsigned seed, const std::string& alphabet = "") {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes)
        b = alphabet.empty() ? char(generator() & 0xff) : alphabet[generator() % alphabet.size()];
    return bytes;
}

std::string repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

}  // namespace

// A script is checked line by line as it is read, past the first block the
// whole-file test sees: the line that is not text runs no key, nor does any
// line after it, and one line names it. Lines before it have run.
TEST_F(ConsoleTest, ScriptsThatTurnToBinaryStopBeforeTheLineThatIsNotText) {
    test::ScopedWorkDir dir("script");
    // The first block is comments, so the whole-file test passes it.
    const std::string comments = repeated("# " + std::string(62, '-') + "\n", 128);  // 8 KB, 128 lines
    std::string binary = randomBytes(1 << 20, 39);
    binary[0] = char(0xff);  // never in UTF-8: the first line of it is not text, whatever the seed
    // Printable and high bytes with line breaks: any high byte from 0x80 to
    // 0xBF or 0xF8 up is never valid where it stands alone.
    std::string printableAndHigh;
    for (int c = 32; c < 127; ++c) printableAndHigh += char(c);
    for (int c = 0x80; c < 0xC0; ++c) printableAndHigh += char(c);
    for (int c = 0xF8; c <= 0xFF; ++c) printableAndHigh += char(c);
    printableAndHigh += "\n\n\n\n\n\n";
    std::string noisy = randomBytes(200000, 7, printableAndHigh);
    const std::size_t firstHigh =
        std::find_if(noisy.begin(), noisy.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; }) -
        noisy.begin();
    const long noisyBadLine = 1 + long(std::count(noisy.begin(), noisy.begin() + long(firstHigh), '\n'));
    const std::string tail = "\nqalpha\n";
    struct Case {
        const char* name;
        std::string contents;
        std::size_t runs;  // qalpha lines run
        long badLine;      // 0: text throughout
    };
    const Case cases[] = {
        {"comments-then-random.csf", "qalpha\n" + comments + binary + tail, 1, 130},
        {"printable-and-high.csf", noisy + tail, 0, noisyBadLine},
        // Past the first 4 KB, which the whole-file test reads.
        {"late-nul.csf", repeated("qalpha\n", 700) + std::string("qal\0pha\nqalpha\n", 15), 700, 701},
        {"late-controls.csf", repeated("qalpha\n", 200) + "qalpha\x01\x02\nqalpha\n", 200, 201},
        {"two-controls.csf", "qalpha\nq\x1b" "alpha \x07\nqalpha\n" + comments, 1, 2},
        {"latin1.csf", "qalpha\n# Z\xfcrich\nqalpha\n", 1, 2},
        {"lone-continuation.csf", "qalpha\nqal\x80pha\n", 1, 2},
        {"overlong.csf", "qalpha\nqalpha \xc0\xaf\n", 1, 2},
        {"overlong3.csf", "qalpha\nqalpha \xe0\x80\xaf\n", 1, 2},
        {"surrogate.csf", "qalpha\nqalpha \xed\xa0\x80\n", 1, 2},
        {"beyond-unicode.csf", "qalpha\nqalpha \xf4\x90\x80\x80\n", 1, 2},
        {"c1-control.csf", "qalpha\nqalpha \xc2\x85\n", 1, 2},
        {"cut-at-break.csf", "qalpha\nqalpha \xc3\nqalpha\n", 1, 2},
        {"cut-at-end.csf", "qalpha\nqalpha\n\xe2\x82", 2, 3},
        {"unicode.csf", "qalpha\n# \xe2\x82\xac \xf0\x9d\x84\x9e \xef\xbb\xbf \xc2\xa0\nqalpha\r\n", 2, 0},
        {"one-control.csf", "qalpha\n# page\f" + std::string(64, '-') + "\nq\x1b" "alpha\n", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(c.name, c.contents);
        test::markLog();
        executed.clear();
        Console::RunScript(c.name);
        EXPECT_EQ(executed.size(), c.runs);
        const auto errors = linesStartingWith("ERROR:");
        if (c.badLine == 0) {
            EXPECT_EQ(errors, 0u);
        } else {
            EXPECT_EQ(errors, 1u);
            EXPECT_TRUE(test::hasLine(test::linesSinceMark(), "ERROR: Script " + std::string(c.name) + " line " +
                                                                  std::to_string(c.badLine) +
                                                                  " is not text, stopped before it"));
        }
        EXPECT_TRUE(s().runningScripts.empty());
        EXPECT_TRUE(s().autotype);
        EXPECT_EQ(s().input, "");
        EXPECT_EQ(s().paramIndex, -1);
    }
    // Typed at the console, nothing of this applies: keys are keys.
    executed.clear();
    type("qal\x1b\x01pha\n");
    EXPECT_EQ(executed.size(), 1u);
}

// A ParamBool holds 0 or 1 and nothing else. A digit ends the parameter at
// once, so "01" gives two parameters their values; after the last one a
// further character is part of it, and the line is refused instead of
// running with the first digit. A bool slot that refused its key is named.
TestCommand qonlybool("qonlybool", {{"bOn", Console::ParamBool}});

TEST_F(ConsoleTest, BooleansTakeZeroOrOneOnly) {
    struct Case {
        const char* typed;
        std::vector<std::string> params;  // empty: not run
        const char* line;                 // the line after the echo
    };
    const Case cases[] = {
        {"qb01\n", {"0", "1"}, ""},
        {"qb1 0\n", {"1", "0"}, ""},
        {"qb1 x0\n", {"1", "0"}, ""},
        {"qb011\n", {}, "ERROR: bB takes 0 or 1 only, qbool not run"},
        {"qb10x\n", {}, "ERROR: bB takes 0 or 1 only, qbool not run"},
        {"qb1 2\n", {}, "ERROR: bB takes 0 or 1 only, qbool not run"},
        {"qb1\n", {}, "Incomplete parameters"},
        {"qo1\n", {"1"}, ""},
        {"qo0 \n", {"0"}, ""},
        {"qo01\n", {}, "ERROR: bOn takes 0 or 1 only, qonlybool not run"},
        {"qo10\n", {}, "ERROR: bOn takes 0 or 1 only, qonlybool not run"},
        {"qo11111\n", {}, "ERROR: bOn takes 0 or 1 only, qonlybool not run"},
        {"qo2\n", {}, "ERROR: bOn takes 0 or 1 only, qonlybool not run"},
        {"qotrue\n", {}, "ERROR: bOn takes 0 or 1 only, qonlybool not run"},
        {"qo\n", {}, "Incomplete parameters"},
        // A digit, a space, then more: beyond the parameters, dropped as for
        // every other type.
        {"qo1 1\n", {"1"}, ""},
        // Refused in one command, then erased to another that lacks a
        // parameter: that one is only incomplete.
        {"qo2\b\b\bqi\n", {}, "Incomplete parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        executed.clear();
        test::markLog();
        type(c.typed);
        const auto lines = test::linesSinceMark();
        ASSERT_GE(lines.size(), 2u);
        if (c.params.empty()) {
            EXPECT_TRUE(executed.empty());
            EXPECT_EQ(lines[1], c.line);
        } else {
            ASSERT_EQ(executed.size(), 1u);
            EXPECT_EQ(executed[0].params, c.params);
        }
        EXPECT_EQ(s().paramIndex, -1);
    }
    // From a script, line by line, as typed.
    test::ScopedWorkDir dir("bool");
    test::writeFile("flags.csf", "qonlybool 01\nqonlybool 1\r\nqonlybool 0\n");
    executed.clear();
    test::markLog();
    Console::RunScript("flags.csf");
    ASSERT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[0].params, (std::vector<std::string>{"1"}));
    EXPECT_EQ(executed[1].params, (std::vector<std::string>{"0"}));
    EXPECT_TRUE(test::hasLine(test::linesSinceMark(), "ERROR: bOn takes 0 or 1 only, qonlybool not run"));
}
