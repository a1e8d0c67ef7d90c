#pragma once
// The console: the system's log on screen (the ring of base/Log.h) and its
// command line. Commands register themselves into a character trie; the
// command line is built key by key, each key checked against the trie or the
// parameter's type.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/RegularFile.h"

class Console {
public:
    enum ParamType { ParamInt = 0, ParamFloat = 1, ParamBool = 2, ParamString = 3 };

    struct Param {
        std::string name;
        int type = ParamInt;
        // May be left out (the last parameters only): the command then gets
        // an empty text for it.
        bool optional = false;
    };

    class Command {
    public:
        std::string name;
        std::vector<Param> params;

        virtual void Execute(std::string* paramTexts) = 0;
        virtual ~Command() = default;
    };

    // The trie owns its nodes; the commands they point to are static objects
    // owned elsewhere, so tearing the trie down never touches a command.
    struct CommandNode {
        CommandNode* parent = nullptr;
        std::map<char, std::unique_ptr<CommandNode>> children;
        Command* command = nullptr;
    };

    static constexpr unsigned LineCount = Log::LineCount;
    static constexpr int ParamSlots = 10;
    // Scripts that run scripts stop at this depth.
    static constexpr std::size_t MaxScriptDepth = 16;

    // A running script's file, so that a script reached again under any name
    // is recognised.
    using ScriptFile = FileIdentity;

    // The console's fields. Built on first use, so that command objects can
    // register from static constructors in any translation unit.
    struct State {
        unsigned scrollOffset = 0;
        unsigned visibleLines = 45;
        std::vector<Command*> commands;
        CommandNode root;
        CommandNode* currentNode = &root;
        std::string input;
        int paramIndex = -1;
        std::string paramTexts[ParamSlots];
        bool autotype = true;
        // The characters completion put on the line ahead of the typist, in
        // order. A person who types a name in full types them again; each
        // such key is taken as typed over its character, so that completion
        // running ahead of the fingers never garbles the name.
        std::string completedAhead;
        std::string prompt = ":>";
        unsigned texture = 0;
        std::vector<ScriptFile> runningScripts;
        // The last key was the digit of a ParamBool that is the command's
        // last parameter: a character right after it joins it ("01"), and
        // the line is refused instead of taking "0".
        bool afterBoolDigit = false;
        // The ParamBool parameter of this line that refused a key (not 0 or
        // 1), named when the line lacks it.
        const Param* refusedBool = nullptr;
        // Set while the running scripts are being abandoned (the program is
        // ending); cleared when the outermost one has returned.
        bool stopScripts = false;
    };
    static State& state();

    static void Register(Command* command);
    // The log operation (base/Log.h) under the console's name.
    static void Print(std::string_view text) { Log::Print(text); }
    static bool KeyPressed(int key);
    static void RunScript(const std::string& fileName);
    // The running scripts read no further line: each returns once the line
    // it is running now has finished. Does nothing when no script runs.
    static void StopScripts();
    static void ListCommands();
    static void Toggle(bool* flag, const std::string& label);

    // The panel (drawn in the 2D overlay).
    static void LoadTexture(const std::string& fileName);
    static void Render();

    // The command-line text as drawn below the log, hints included.
    static std::string CommandLineText();
    // The n-th newest finished log line (0 = newest).
    static const std::string& RecentLine(unsigned n) { return Log::RecentLine(n); }

private:
    static void enterName(char c);
    static void enterParam(char c);
    static void complete();
    static bool typeOverCompletion(int c);
    static void beginParams();
    static void commit();
    static void backspace();
    static void enter();
    static void space();
};
