/*
 * Each constructor keeps its function pointer, and a label where there is one, then hands name and
 * parameters to declare, which registers the object with the console. Execute looks up its terrain
 * or flag only when called, so commands built at program start can act on things created later.
 * The converters at the end turn the typed texts into numbers for those calls.
 */
#include "app/commands/CommandShapes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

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

TerrainCommand::TerrainCommand(const char* commandName, std::initializer_list<Console::Param> declared, Run run)
    : run_(run) {
    declare(commandName, declared);
}

void TerrainCommand::Execute(std::string* params) {
    if (AppState.terrain) run_(*AppState.terrain, params);
}

ToggleCommand::ToggleCommand(const char* commandName, const char* label, Flag flag) : label_(label), flag_(flag) {
    declare(commandName, {});
}

void ToggleCommand::Execute(std::string*) {
    if (bool* flag = flag_()) Console::Toggle(flag, label_);
}

SetterCommand::SetterCommand(const char* commandName, const char* label, Flag flag) : label_(label), flag_(flag) {
    declare(commandName, {{"bOn", Console::ParamBool}});
}

void SetterCommand::Execute(std::string* params) {
    bool* flag = flag_();
    if (!flag) return;
    *flag = params[0] == "1";
    Console::Print(std::string(label_) + (*flag ? " enabled\n" : " disabled\n"));
}

void cameraJumped() {
    if (AppState.terrain) AppState.terrain->SettleLevels();
}

float toFloat(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

double toDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

int toInt(const std::string& text) {
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would turn a good
    // number into INT_MAX.
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE and only the comparison catches it.
    if (errno == ERANGE || value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
