#pragma once
// The program's command line: `VelnFramework [--no-autoexec-map] [NAME.csf]...`
// runs each named script after autoexec.csf, in order; --help prints the
// usage. GL-free.
#include <string>
#include <vector>

struct CommandLine {
    bool help = false;
    // autoexec.csf runs without its map commands: a script named here loads
    // the map, and the default map would only be built to be replaced.
    bool noAutoexecMap = false;
    std::vector<std::string> scripts;
    // One "ERROR: " line per option the program does not know.
    std::vector<std::string> errors;
};

CommandLine parseCommandLine(int argc, const char* const* argv);
const char* usageText();

// Runs the scripts named on the command line, after autoexec.csf. A script
// that does not exist gets an "ERROR: " line; the others still run.
void runCommandLineScripts(const std::vector<std::string>& scripts);

// The scripts of start-up: autoexec.csf (without its map commands when the
// line says so), then those of the command line.
void runStartScripts(const CommandLine& line);
