#include "console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/FileLookup.h"
#include "base/KeyCodes.h"
#include "base/RegularFile.h"

namespace {

bool isConsoleChar(int c) { return (c >= 'a' && c <= 'z') || (c >= ',' && c <= '9'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

Console::Command* currentCommand() { return Console::state().currentNode->command; }

int declaredParams() {
    Console::Command* command = currentCommand();
    return command ? static_cast<int>(command->params.size()) : 0;
}

// A float parameter takes digits, one sign and one point, but as many digits
// as were typed: 39 of them are beyond a float, which would become infinite
// and turn whatever it sets (a camera, a speed) into NaNs. The first such
// parameter of a finished line, or null.
const Console::Param* floatOutOfRange(const Console::Command& command, const std::string* texts) {
    for (std::size_t i = 0; i < command.params.size(); ++i)
        if (command.params[i].type == Console::ParamFloat && !std::isfinite(std::strtof(texts[i].c_str(), nullptr)))
            return &command.params[i];
    return nullptr;
}

// A ParamBool parameter holds "0" or "1" and nothing else: "01" is not 0.
// The first one of a finished line that does not, or null.
const Console::Param* boolNotZeroOrOne(const Console::Command& command, const std::string* texts) {
    for (std::size_t i = 0; i < command.params.size(); ++i)
        if (command.params[i].type == Console::ParamBool && texts[i] != "0" && texts[i] != "1")
            return &command.params[i];
    return nullptr;
}

std::string boolRefusal(const Console::Param& param, const Console::Command& command) {
    return "ERROR: " + param.name + " takes 0 or 1 only, " + command.name + " not run\n";
}

// The line's refused ParamBool, when it is one of `command`'s (the line may
// have been erased back to another command since).
const Console::Param* refusedBoolOf(const Console::Command& command) {
    const Console::Param* refused = Console::state().refusedBool;
    for (const Console::Param& param : command.params)
        if (&param == refused) return refused;
    return nullptr;
}

// A script's bytes are fed to the command line one by one, and the command
// line drops what it does not take: a binary file named as a script would run
// every command its stray bytes happen to spell (tens of thousands from a few
// megabytes). Text has no NUL byte and hardly any control characters besides
// tab, CR and LF; the first block decides, before any line runs.
constexpr std::size_t ScriptSampleBytes = 4096;
constexpr std::size_t ControlCharacterShare = 32;  // more than one byte in 32 is not text

bool looksLikeText(std::FILE* file) {
    unsigned char block[ScriptSampleBytes];
    const std::size_t length = std::fread(block, 1, sizeof block, file);
    std::rewind(file);
    std::size_t controls = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = block[i];
        if (c == 0) return false;
        if ((c < 32 && c != '\t' && c != '\r' && c != '\n') || c == 127) ++controls;
    }
    return controls * ControlCharacterShare <= length;
}

// What a person can type, checked line by line as a script is read: the
// first block's test above cannot see a file that turns to binary after
// it. A line is text when it is valid UTF-8 (no overlong form, no
// surrogate, nothing above U+10FFFF, no sequence cut by the line's end),
// holds no NUL and no C1 control, and at most one other control character
// besides tab and CR (a stray form feed or escape in a comment is text; two
// in one line are not). Nothing of a line runs before its line break, so
// a line found not to be text has not run.
class ScriptLineCheck {
public:
    // False once the line holding `c` cannot be text.
    bool take(unsigned char c) {
        if (pending_ > 0) {
            if (c < 0x80 || c > 0xBF || c < low_ || c > high_) return false;
            low_ = 0x80;
            high_ = 0xBF;
            code_ = (code_ << 6) | (c & 0x3F);
            if (--pending_ == 0 && code_ >= 0x80 && code_ <= 0x9F) return false;  // C1 control
            return true;
        }
        if (c == 0) return false;
        if (c < 0x80) {
            if ((c < 32 && c != '\t' && c != '\r') || c == 127) return ++controls_ <= 1;
            return true;
        }
        // Lead bytes, with the range of the byte after them that rules out
        // overlong forms, surrogates and code points above U+10FFFF.
        low_ = 0x80;
        high_ = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            pending_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            pending_ = 2;
            if (c == 0xE0) low_ = 0xA0;
            if (c == 0xED) high_ = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            pending_ = 3;
            if (c == 0xF0) low_ = 0x90;
            if (c == 0xF4) high_ = 0x8F;
        } else {
            return false;
        }
        code_ = c & (0x3F >> pending_);
        return true;
    }
    // The line ends (its line break or the file's end): false when a
    // character was cut off. Readies the check for the next line.
    bool endLine() {
        const bool whole = pending_ == 0;
        pending_ = 0;
        controls_ = 0;
        return whole;
    }

private:
    int pending_ = 0;  // continuation bytes still due
    unsigned char low_ = 0x80, high_ = 0xBF;
    unsigned code_ = 0;
    int controls_ = 0;
};

}  // namespace

// Built by the first command that registers, inside that command's
// constructor, so it is destroyed after every command registered that way;
// its trie only points at commands and never calls them while torn down.
Console::State& Console::state() {
    static State s;
    return s;
}

void Console::Register(Command* command) {
    State& s = state();
    s.root.parent = nullptr;
    s.commands.push_back(command);
    CommandNode* node = &s.root;
    for (char c : command->name) {
        auto it = node->children.find(c);
        if (it == node->children.end()) {
            auto child = std::make_unique<CommandNode>();
            child->parent = node;
            it = node->children.emplace(c, std::move(child)).first;
        }
        node = it->second.get();
    }
    node->command = command;
    std::stable_sort(s.commands.begin(), s.commands.end(),
                     [](const Command* a, const Command* b) { return a->name < b->name; });
}

// ---------------------------------------------------------------------------
// The command line

void Console::beginParams() {
    State& s = state();
    s.paramIndex = 0;
    s.paramTexts[0].clear();
}

void Console::complete() {
    State& s = state();
    while (s.currentNode->children.size() == 1 && !s.currentNode->command) {
        auto only = s.currentNode->children.begin();
        s.input += only->first;
        s.currentNode = only->second.get();
    }
    if (s.currentNode->children.empty() && s.currentNode->command) beginParams();
}

void Console::enterName(char c) {
    State& s = state();
    auto it = s.currentNode->children.find(c);
    if (it == s.currentNode->children.end()) return;
    s.input += c;
    s.currentNode = it->second.get();
    if (!s.autotype) return;
    const std::size_t typed = s.input.size();
    complete();
    s.completedAhead = s.input.substr(typed);
}

// With autotype on, the next character completion put on the line, typed
// again, is taken as typed over it: it is neither dropped at the branch
// completion stopped at nor sent to the parameter completion opened. Any
// other key ends the run of completed characters.
bool Console::typeOverCompletion(int c) {
    State& s = state();
    if (s.completedAhead.empty()) return false;
    if (c == s.completedAhead.front()) {
        s.completedAhead.erase(0, 1);
        return true;
    }
    s.completedAhead.clear();
    return false;
}

void Console::enterParam(char c) {
    State& s = state();
    std::string& text = s.paramTexts[s.paramIndex];
    switch (currentCommand()->params[s.paramIndex].type) {
    case ParamFloat:
        // One leading sign: three quarters of a map centred on the origin
        // lie at negative x or z.
        if (c == '-' && text.empty()) text += c;
        if (c == '.' && text.find('.') == std::string::npos) text += c;
        [[fallthrough]];
    case ParamInt:
        if (isDigit(c)) text += c;
        break;
    case ParamBool:
        if ((c == '0' || c == '1') && text.empty()) {
            text += c;
            commit();
            s.afterBoolDigit = true;
        } else if (!text.empty()) {
            text += c;  // joined to the digit before it
        } else {
            s.refusedBool = &currentCommand()->params[s.paramIndex];
        }
        break;
    case ParamString:
        text += c;
        break;
    default:
        break;
    }
}

void Console::commit() {
    State& s = state();
    if (s.paramTexts[s.paramIndex] == ".") s.paramTexts[s.paramIndex] = "0.0";
    if (s.paramIndex < ParamSlots - 1) s.paramIndex++;
    s.paramTexts[s.paramIndex].clear();
}

void Console::space() {
    State& s = state();
    if (s.paramIndex < 0) {
        if (s.currentNode->command)
            beginParams();
        else if (!s.autotype)
            complete();
    } else if (!s.paramTexts[s.paramIndex].empty()) {
        commit();
    }
}

void Console::backspace() {
    State& s = state();
    if (s.paramIndex >= 0) {
        std::string& text = s.paramTexts[s.paramIndex];
        if (!text.empty())
            text.pop_back();
        else
            s.paramIndex--;
        return;
    }
    if (s.currentNode == &s.root) return;
    do {
        s.currentNode = s.currentNode->parent;
        s.input.pop_back();
    } while (s.autotype && s.currentNode != &s.root && s.currentNode->children.size() == 1);
}

void Console::enter() {
    State& s = state();
    if (s.paramIndex >= 0 && !s.paramTexts[s.paramIndex].empty()) commit();

    std::string echo = " : " + s.input;
    for (int j = 0; j <= s.paramIndex; j++) echo += " " + s.paramTexts[j];
    Print(echo + "\n");

    Command* command = currentCommand();
    if (!command) {
        Print("Unknown command\n");
    } else {
        int given = s.paramIndex >= 0 ? s.paramIndex : 0;
        int required = 0;
        for (const Param& param : command->params)
            if (!param.optional) ++required;
        // What was left out is empty, not the text of an earlier line.
        for (int j = given; j < static_cast<int>(command->params.size()) && j < ParamSlots; j++)
            s.paramTexts[j].clear();
        if (given < required)
            Print(refusedBoolOf(*command) ? boolRefusal(*refusedBoolOf(*command), *command)
                                          : "Incomplete parameters\n");
        else if (const Param* notBool = boolNotZeroOrOne(*command, s.paramTexts))
            Print(boolRefusal(*notBool, *command));
        else if (const Param* beyond = floatOutOfRange(*command, s.paramTexts))
            Print("ERROR: " + beyond->name + " is too large a number, " + command->name + " not run\n");
        else
            command->Execute(s.paramTexts);
    }
    Print("\n");

    s.input.clear();
    s.currentNode = &s.root;
    s.paramIndex = -1;
    s.scrollOffset = 0;
    s.refusedBool = nullptr;
}

bool Console::KeyPressed(int key) {
    State& s = state();
    const bool editingKey = key == KeyCodes::KeyBackspace || key == KeyCodes::KeyPageUp ||
                            key == KeyCodes::KeyPageDown || key == KeyCodes::KeyEnter || key == KeyCodes::KeySpace;
    if (editingKey) s.completedAhead.clear();
    const bool afterBoolDigit = s.afterBoolDigit;
    s.afterBoolDigit = false;
    switch (key) {
    case KeyCodes::KeyBackspace: backspace(); return true;
    case KeyCodes::KeyPageUp:
        if (s.visibleLines + s.scrollOffset < LineCount - 1) s.scrollOffset++;
        return true;
    case KeyCodes::KeyPageDown:
        if (s.scrollOffset > 0) s.scrollOffset--;
        return true;
    case KeyCodes::KeyEnter: enter(); return true;
    case KeyCodes::KeySpace: space(); return true;
    default: break;
    }

    int c = key;
    if (c >= KeyCodes::KeyKP0 && c <= KeyCodes::KeyKP0 + 9)
        c += '0' - KeyCodes::KeyKP0;
    else if (c >= KeyCodes::KeyA && c <= KeyCodes::KeyZ)
        c += 'a' - 'A';
    if (!isConsoleChar(c)) return false;

    if (typeOverCompletion(c)) return true;
    // After the last parameter's digit a further character is part of it:
    // "tersetwater 01" is not "tersetwater 0".
    if (afterBoolDigit && s.paramIndex > 0 && s.paramIndex == declaredParams()) --s.paramIndex;
    if (s.paramIndex < 0)
        enterName(static_cast<char>(c));
    else if (s.paramIndex < declaredParams())
        enterParam(static_cast<char>(c));
    return true;
}

std::string Console::CommandLineText() {
    State& s = state();
    std::string text = "\n" + s.prompt + s.input;
    for (int j = 0; j <= s.paramIndex; j++) text += " " + s.paramTexts[j];
    int declared = declaredParams();
    if (s.paramIndex < 0 || s.paramIndex < declared) text += "_";
    if (s.paramIndex >= 0) {
        text += "^00ff00";
        for (int k = s.paramIndex; k < declared; k++) {
            if (k == s.paramIndex + 1) text += "^00aa00";
            text += "<" + currentCommand()->params[k].name + ">";
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// Listing, toggles and scripts

void Console::ListCommands() {
    Print("\nAvailable Console Commands:\n");
    for (Command* command : state().commands) {
        Print(command->name);
        for (const Param& param : command->params) Print(" <" + param.name + ">");
        Print("\n");
    }
    Print("\n");
}

void Console::Toggle(bool* flag, const std::string& label) {
    Print(label + " ");
    *flag = !*flag;
    Print(*flag ? "enabled\n" : "disabled\n");
}

void Console::RunScript(const std::string& fileName) {
    State& s = state();
    std::string path;
    if (!resolveTypedFileName(fileName, path)) {
        Log::Print(ambiguousNameMessage(fileName));
        return;
    }
    FileHandle file = openRegularFile(path.c_str());
    if (!file) {
        Log::Printf(50, "Scriptfile %s not found!\n", fileName.c_str());
        return;
    }
    if (!looksLikeText(file.get())) {
        Print("ERROR: Script " + fileName + " is not a text file, not running it\n");
        return;
    }
    // Scripts have no conditions, so a script that runs itself, directly or
    // through others, can only repeat: refused at once. A depth limit alone
    // is not enough: a script that runs itself twice would run 2^depth times.
    ScriptFile identity = fileIdentity(file.get());
    if (std::find(s.runningScripts.begin(), s.runningScripts.end(), identity) != s.runningScripts.end()) {
        Print("ERROR: Script " + fileName + " is already running, not running it again\n");
        return;
    }
    // Chains of different scripts stop at a fixed depth.
    if (s.runningScripts.size() >= MaxScriptDepth) {
        Print("ERROR: Scripts nested too deep, not running " + fileName + "\n");
        return;
    }
    s.runningScripts.push_back(identity);
    // A script started by a command runs in the middle of that command's
    // Enter, with the command line still holding the command. Its lines must
    // start on a clean line, or its first line would run the command again.
    s.input.clear();
    s.currentNode = &s.root;
    s.paramIndex = -1;
    s.completedAhead.clear();
    s.afterBoolDigit = false;
    s.refusedBool = nullptr;
    bool savedAutotype = s.autotype;
    s.autotype = false;

    // A comment line is checked as every other line, but never typed.
    ScriptLineCheck check;
    bool text = true;
    long lineNumber = 1;
    bool atLineStart = true, inComment = false;
    int c = 0;
    while (!s.stopScripts && (c = std::fgetc(file.get())) != EOF) {
        if (c == '\n') {
            if (!(text = check.endLine())) break;
            if (!inComment) KeyPressed(KeyCodes::KeyEnter);
            atLineStart = true;
            inComment = false;
            ++lineNumber;
            continue;
        }
        if (!(text = check.take(static_cast<unsigned char>(c)))) break;
        if (c == '#' && atLineStart) inComment = true;
        atLineStart = false;
        if (!inComment) KeyPressed(static_cast<unsigned char>(c));
    }
    if (text && c == EOF) text = check.endLine();
    if (!text) {
        // The line typed so far is dropped, not left for the next key.
        s.input.clear();
        s.currentNode = &s.root;
        s.paramIndex = -1;
        s.afterBoolDigit = false;
        s.refusedBool = nullptr;
        Print("ERROR: Script " + fileName + " line " + std::to_string(lineNumber) +
              " is not text, stopped before it\n");
    }

    s.autotype = savedAutotype;
    s.runningScripts.pop_back();
    if (s.stopScripts) {
        if (std::fgetc(file.get()) != EOF)
            Print("Script " + fileName + " stopped before its end\n");
        if (s.runningScripts.empty()) s.stopScripts = false;
    }
}

void Console::StopScripts() {
    State& s = state();
    if (!s.runningScripts.empty()) s.stopScripts = true;
}
