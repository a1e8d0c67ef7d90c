#pragma once
// The shapes every console command of the application takes. A command is one
// static object that names itself, declares its typed parameters and
// registers from its constructor:
//
//     ToggleCommand cmdwireframe("wireframe", "Wireframe", [] { return &AppState.terrainSettings.wireframe; });
//     SetterCommand cmdsetmarker("setmarker", "Marker box", [] { return &AppState.terrainSettings.drawMarkerBox; });
//     FunctionCommand cmdscript("script", {{"sScript", Console::ParamString}},
//                               [](std::string* p) { Console::RunScript(p[0] + ".csf"); });
//
// A command with state or helpers of its own derives from BasicCommand.
#include <initializer_list>
#include <string>

#include "console/Console.h"

class Terrain;

class BasicCommand : public Console::Command {
protected:
    // Names the command, appends its parameters and registers it, in that
    // order: registration comes last, once the object is fully built.
    void declare(const char* commandName, std::initializer_list<Console::Param> declared);
};

// Runs a function with the typed parameter texts.
class FunctionCommand : public BasicCommand {
public:
    using Run = void (*)(std::string* params);
    FunctionCommand(const char* commandName, std::initializer_list<Console::Param> declared, Run run);
    void Execute(std::string* params) override { run_(params); }

private:
    Run run_;
};

// What a terrain command does while no map is loaded. Keep: the setting is
// one the terrain keeps from map to map (the level settings, the switches),
// so it is set, on a terrain made for it when there is none, after the line
// "No map is loaded: the setting is kept for the next map". Refuse: it
// belongs to the map it is given for (the vertical scale, the base map),
// and the next map would drop it; an "ERROR: " line says no map is loaded
// and how to load one.
enum class WithoutMap { Keep, Refuse };

// Runs a function on the terrain; without a map, as `withoutMap` says.
class TerrainCommand : public BasicCommand {
public:
    using Run = void (*)(Terrain& terrain, std::string* params);
    TerrainCommand(const char* commandName, std::initializer_list<Console::Param> declared, Run run,
                   WithoutMap withoutMap = WithoutMap::Keep);
    void Execute(std::string* params) override;

private:
    Run run_;
    WithoutMap withoutMap_;
};

// A switch of the terrain for a ToggleCommand or SetterCommand, read and set
// through the terrain's own pair (Terrain::DrawsWater, SetDrawWater): the
// terrain keeps its state to itself. Without a map the command says so (the
// line of WithoutMap::Keep) and sets the switch of a terrain made for it
// when there is none, kept for the next map.
struct TerrainSwitch {
    bool (Terrain::*get)() const;
    void (Terrain::*set)(bool);
};

// Flips a flag and prints "LABEL enabled" or "LABEL disabled". The flag is
// looked up when the command runs; null (its owner does not exist) does
// nothing and says nothing.
class ToggleCommand : public BasicCommand {
public:
    using Flag = bool* (*)();
    ToggleCommand(const char* commandName, const char* label, Flag flag);
    ToggleCommand(const char* commandName, const char* label, TerrainSwitch terrainSwitch);
    void Execute(std::string*) override;

private:
    const char* label_;
    Flag flag_ = nullptr;
    TerrainSwitch switch_{};
};

// Sets a flag to its one ParamBool parameter ("1" on, "0" off) and prints
// "LABEL enabled" or "LABEL disabled", as the toggle of the same flag does.
// A script that sets rather than flips leaves the same state however often
// it runs. The flag is looked up as for ToggleCommand.
class SetterCommand : public BasicCommand {
public:
    using Flag = ToggleCommand::Flag;
    SetterCommand(const char* commandName, const char* label, Flag flag);
    SetterCommand(const char* commandName, const char* label, TerrainSwitch terrainSwitch);
    void Execute(std::string* params) override;

private:
    const char* label_;
    Flag flag_ = nullptr;
    TerrainSwitch switch_{};
};

// A command has put the camera somewhere new (a pose, a place, a turn): the
// terrain's levels follow in the next frame instead of a step a frame.
void cameraJumped();

// The typed texts to numbers. The command line lets only digits, one sign
// and one point through, but as many digits as were typed; a float parameter
// beyond a float's range never reaches a command (the console refuses the
// line), so toFloat and toDouble give finite numbers.
float toFloat(const std::string& text);
// Angles and places in double: the texts campos prints rebuild the frame bit
// for bit only when no float rounding comes between.
double toDouble(const std::string& text);
// A number too large for an int is taken as the largest int.
int toInt(const std::string& text);
