#include "app/Config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "app/AppState.h"
#include "app/RegularFile.h"
#include "app/Window.h"

namespace {

bool isHeader(const std::string& token) { return !token.empty() && token[0] == '['; }

// A decimal integer with an optional sign that fits in 32 bits.
bool parseInt(const std::string& token, int* value) {
    if (token.empty()) return false;
    const char* begin = token.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

void addKey(std::unordered_map<std::string, int>& table, const char* prefix, char first, int count,
            int code) {
    for (int i = 0; i < count; i++) table[std::string(prefix) + char(first + i)] = code + i;
}

const std::unordered_map<std::string, int>& keyNames() {
    static const std::unordered_map<std::string, int> table = [] {
        std::unordered_map<std::string, int> t;
        addKey(t, "KEY_", 'A', 14, 65);  // A..N
        t["NUM_O"] = 79;
        addKey(t, "KEY_", 'P', 7, 80);  // P..V
        t["NUM_W"] = 87;
        addKey(t, "KEY_", 'X', 3, 88);  // X..Z
        t["KEY_^"] = 94;
        t["KEY_~"] = 126;
        addKey(t, "KEY_", '0', 10, 48);
        t["KEY_."] = 46;
        t["KEY_,"] = 44;
        t["KEY_-"] = 45;
        addKey(t, "NUM_", '0', 10, 302);
        const char* keypad[] = {"NUM_/", "NUM_*", "NUM_-", "NUM_+", "NUM_.", "NUM_=", "NUM_ENTER"};
        for (int i = 0; i < 7; i++) t[keypad[i]] = 312 + i;
        const char* modifiers[] = {"LEFT_SHIFT", "RIGHT_SHIFT", "LEFT_CTRL", "RIGHT_CTRL", "LEFT_ALT", "RIGHT_ALT"};
        for (int i = 0; i < 6; i++) t[modifiers[i]] = 287 + i;
        const char* editing[] = {"TAB", "ENTER", "BACKSPACE", "INSERT", "DELETE",
                                 "PAGEUP", "PAGEDOWN", "HOME", "END"};
        for (int i = 0; i < 9; i++) t[editing[i]] = 293 + i;
        const char* cursor[] = {"CURSOR_UP", "CURSOR_DOWN", "CURSOR_LEFT", "CURSOR_RIGHT"};
        for (int i = 0; i < 4; i++) t[cursor[i]] = 283 + i;
        t["ESCAPE"] = 257;
        t["SPACE"] = 32;
        t["MOUSE_LEFT"] = 350;
        t["MOUSE_RIGHT"] = 351;
        t["MOUSE_MIDDLE"] = 352;
        t["MOUSE_X"] = 0;
        t["MOUSE_Y"] = 1;
        t["MOUSE_Z"] = 2;
        return t;
    }();
    return table;
}

}  // namespace

int keyCodeFromName(const std::string& name) {
    auto it = keyNames().find(name);
    return it == keyNames().end() ? 0 : it->second;
}

bool parseConfig(std::istream& in, ConfigTable& config, std::vector<VelnAction>& actions) {
    std::string token;
    bool haveToken = static_cast<bool>(in >> token);
    while (haveToken) {
        if (token == "[VIDEO]" || token == "[TERRAIN]") {
            haveToken = false;
            std::string key, value;
            while (in >> key) {
                if (isHeader(key)) {
                    token = key;
                    haveToken = true;
                    break;
                }
                if (!(in >> value)) break;  // a key with nothing after it
                int number;
                if (!parseInt(value, &number)) {
                    std::printf("ERROR: config.cfg: value '%.40s' of key '%.40s' is not a number, "
                                "reading stopped there\n",
                                value.c_str(), key.c_str());
                    return false;
                }
                config[key] = number;
            }
        } else if (token == "[MAPPING]") {
            haveToken = false;
            std::string name, keyName;
            while (in >> name) {
                if (isHeader(name)) {
                    token = name;
                    haveToken = true;
                    break;
                }
                if (!(in >> keyName)) break;
                actions.push_back({name, keyCodeFromName(keyName)});
            }
        } else {
            haveToken = static_cast<bool>(in >> token);
        }
    }
    return true;
}

int readConfig() {
    AppState.config.clear();
    FileHandle file = openRegularFile("config.cfg");
    if (!file) return -1;
    FileReadBuffer buffer(file.get());
    std::istream in(&buffer);
    parseConfig(in, AppState.config, AppState.actions);
    return 0;
}

void windowSizeCallback(int, int) {
    Window::SetSize(AppState.config["ScreenX"], AppState.config["ScreenY"]);
}
