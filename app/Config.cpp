/*
 * Reads config.cfg as words parted by white space into AppState.config and AppState.actions, then
 * copies the terrain switches into AppState.terrainSettings. parseConfig goes from section to
 * section by its current token: a section's loop that meets a header hands it back to the outer
 * loop. Binding names become key codes through a table built on first use. The lookups here treat
 * an absent key as 0.
 */
#include "app/Config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "app/AppState.h"
#include "app/Window.h"
#include "base/KeyCodes.h"
#include "base/RegularFile.h"

namespace {

// A leading '[' is enough, so an unknown section also ends the one before it.
bool isHeader(const std::string& token) { return !token.empty() && token[0] == '['; }

// A decimal integer with an optional sign that fits in 32 bits.
bool parseInt(const std::string& token, int* value) {
    if (token.empty()) return false;
    const char* begin = token.c_str();
    char* end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    // "12x" leaves end at the x and "-" converts nothing, so both are refused; 2147483648 fits a
    // long long but not 32 bits.
    if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// Names a run of characters with a run of codes: 'A', 14, 65 gives KEY_A = 65 up to KEY_N = 78.
void addKey(std::unordered_map<std::string, int>& table, const char* prefix, char first, int count,
            int code) {
    for (int i = 0; i < count; i++) table[std::string(prefix) + char(first + i)] = code + i;
}

const std::unordered_map<std::string, int>& keyNames() {
    using namespace KeyCodes;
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
        addKey(t, "NUM_", '0', 10, KeyKP0);
        const char* keypad[] = {"NUM_/", "NUM_*", "NUM_-", "NUM_+", "NUM_.", "NUM_=", "NUM_ENTER"};
        // The position in the list is the offset from the first code, here and in the three lists
        // below: "NUM_/" gets KeyKPDivide, "NUM_ENTER" that plus 6. Reordering a list would rebind
        // its keys.
        for (int i = 0; i < 7; i++) t[keypad[i]] = KeyKPDivide + i;
        const char* modifiers[] = {"LEFT_SHIFT", "RIGHT_SHIFT", "LEFT_CTRL", "RIGHT_CTRL", "LEFT_ALT", "RIGHT_ALT"};
        for (int i = 0; i < 6; i++) t[modifiers[i]] = KeyLShift + i;
        const char* editing[] = {"TAB", "ENTER", "BACKSPACE", "INSERT", "DELETE",
                                 "PAGEUP", "PAGEDOWN", "HOME", "END"};
        for (int i = 0; i < 9; i++) t[editing[i]] = KeyTab + i;
        const char* cursor[] = {"CURSOR_UP", "CURSOR_DOWN", "CURSOR_LEFT", "CURSOR_RIGHT"};
        for (int i = 0; i < 4; i++) t[cursor[i]] = KeyUp + i;
        t["ESCAPE"] = KeyEsc;
        t["SPACE"] = 32;
        t["MOUSE_LEFT"] = MouseButton0;
        t["MOUSE_RIGHT"] = MouseButton0 + 1;
        t["MOUSE_MIDDLE"] = MouseButton0 + 2;
        t["MOUSE_X"] = MouseX;
        t["MOUSE_Y"] = MouseY;
        t["MOUSE_Z"] = MouseWheel;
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
                // Both sections share one table, and a key given twice keeps its last value.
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
                // Bindings are appended in file order, repeats included; an unknown key name stays
                // in the list with code 0.
                actions.push_back({name, keyCodeFromName(keyName)});
            }
        } else {
            // Words before the first known header, or inside an unknown section, are skipped one
            // at a time.
            haveToken = static_cast<bool>(in >> token);
        }
    }
    return true;
}

int readConfig() {
    // Cleared before the file is opened: when that fails, the table is empty and terrainSettings
    // stays as it was.
    AppState.config.clear();
    FileHandle file = openRegularFile("config.cfg");
    if (!file) return -1;
    FileReadBuffer buffer(file.get());
    std::istream in(&buffer);
    // A bad value does not fail the read: what was read before it stands, and the terrain switches
    // are taken from that.
    parseConfig(in, AppState.config, AppState.actions);
    applyTerrainConfig(AppState.config, AppState.terrainSettings);
    return 0;
}

void applyTerrainConfig(const ConfigTable& config, TerrainSettings& settings) {
    // Looked up without adding the keys, as the table holds only what the
    // file set.
    auto value = [&config](const char* key) {
        auto it = config.find(key);
        return it == config.end() ? 0 : it->second;
    };
    settings.useBufferObjects = value("UseVBO") != 0;
    settings.unalignedBuffers = value("UnalignedVBO") != 0;
    settings.chunkSize = value("VboChunk");
    settings.wireframeAsLines = value("WireframeAsLines") != 0;
}

bool wantsReversedDepth(const ConfigTable& config) {
    // Asked for by a key's absence, like every other default of the file.
    auto it = config.find("StandardDepth");
    return it == config.end() || it->second == 0;
}

void windowSizeCallback(int, int) {
    // The size passed in is ignored; setting the configured one again undoes a resize.
    Window::SetSize(AppState.config["ScreenX"], AppState.config["ScreenY"]);
}
