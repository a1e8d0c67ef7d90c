/*
 * Registers console commands and runs them. Each constructor here keeps its function, or its label
 * and switch, and then calls declare, which hands the object to the console; Execute later gets
 * the parameter texts. Terrain commands and switches first look for a map, then act on
 * AppState.terrain, made on demand so that a setting given early has an object to live on. The
 * number helpers at the end turn the texts into values for the functions the commands run.
 */
#include "app/commands/CommandShapes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "app/AppState.h"
#include "terrain/Terrain.h"

void BasicCommand::declare(const char* commandName, std::initializer_list<Console::Param> declared) {
    name = commandName;
    params.assign(declared.begin(), declared.end());
    Console::Register(this);
}

FunctionCommand::FunctionCommand(const char* commandName, std::initializer_list<Console::Param> declared, Run run)
    : run_(run) {
    declare(commandName, declared);
}

namespace {

// A terrain made only to hold settings exists without a map, so the pointer alone does not answer
// this.
bool mapLoaded() { return AppState.terrain && AppState.terrain->HasMap(); }

// The terrain a setting given without a map is kept on. Made as terloadmap
// and tercreatemap make it; they reuse it for the map.
Terrain& terrainForSettings() {
    if (!AppState.terrain) AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    return *AppState.terrain;
}

void sayKeptForNextMap() { Console::Print("No map is loaded: the setting is kept for the next map\n"); }

}  // namespace

TerrainCommand::TerrainCommand(const char* commandName, std::initializer_list<Console::Param> declared, Run run,
                               WithoutMap withoutMap)
    : run_(run), withoutMap_(withoutMap) {
    declare(commandName, declared);
}

void TerrainCommand::Execute(std::string* params) {
    if (!mapLoaded()) {
        // Returns before terrainForSettings, so a refused command creates no terrain.
        if (withoutMap_ == WithoutMap::Refuse) {
            Console::Print("ERROR: No map is loaded, " + name +
                           " not run: load one with terloadmap or tercreatemap\n");
            return;
        }
        sayKeptForNextMap();
    }
    run_(terrainForSettings(), params);
}

namespace {

// The terrain a switch command acts on, after the line that says no map is
// loaded when there is none.
Terrain& terrainForSwitch() {
    if (!mapLoaded()) sayKeptForNextMap();
    return terrainForSettings();
}

}  // namespace

ToggleCommand::ToggleCommand(const char* commandName, const char* label, Flag flag) : label_(label), flag_(flag) {
    declare(commandName, {});
}

ToggleCommand::ToggleCommand(const char* commandName, const char* label, TerrainSwitch terrainSwitch)
    : label_(label), switch_(terrainSwitch) {
    declare(commandName, {});
}

void ToggleCommand::Execute(std::string*) {
    // Each constructor sets either flag_ or switch_, so a null flag_ means the command works
    // through the terrain's pair.
    if (flag_) {
        if (bool* flag = flag_()) Console::Toggle(flag, label_);
        return;
    }
    Terrain& terrain = terrainForSwitch();
    // Console::Toggle needs a bool to flip and the terrain hands out none: a local copy is flipped
    // and then given to the setter.
    bool on = (terrain.*switch_.get)();
    Console::Toggle(&on, label_);
    (terrain.*switch_.set)(on);
}

SetterCommand::SetterCommand(const char* commandName, const char* label, Flag flag) : label_(label), flag_(flag) {
    declare(commandName, {{"bOn", Console::ParamBool}});
}

SetterCommand::SetterCommand(const char* commandName, const char* label, TerrainSwitch terrainSwitch)
    : label_(label), switch_(terrainSwitch) {
    declare(commandName, {{"bOn", Console::ParamBool}});
}

void SetterCommand::Execute(std::string* params) {
    const bool on = params[0] == "1";
    if (flag_) {
        bool* flag = flag_();
        if (!flag) return;
        *flag = on;
    } else {
        Terrain& terrain = terrainForSwitch();
        (terrain.*switch_.set)(on);
    }
    Console::Print(std::string(label_) + (on ? " enabled\n" : " disabled\n"));
}

void cameraJumped() {
    if (AppState.terrain) AppState.terrain->SettleLevels();
}

float toFloat(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

double toDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

int toInt(const std::string& text) {
    // strtol sets errno on overflow but never clears it; a stale ERANGE would turn a good number
    // into INT_MAX.
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE and the comparison catches it;
    // where it has 32, errno does.
    if (errno == ERANGE || value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
