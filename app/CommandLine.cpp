/*
 * Turns the argument vector into a CommandLine and runs the console scripts of start-up. Parsing
 * prints nothing and changes no global state; it only collects. runStartScripts then copies the
 * choices into AppState, runs autoexec.csf and passes the named scripts to runCommandLineScripts,
 * which starts no further script once AppState.quit is set.
 */
#include "app/CommandLine.h"

#include "app/AppState.h"
#include "base/FileLookup.h"
#include "console/Console.h"
#include "terrain/Terrain.h"

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // From here on a leading dash means nothing: "-- -x.csf" yields the script "-x.csf", and a
        // second "--" is taken as a script name too.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            line.help = true;
        } else if (!optionsEnded && arg == "--no-autoexec-map") {
            line.noAutoexecMap = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            line.errors.push_back("ERROR: Unknown option " + arg + " (VelnFramework --help lists the usage)\n");
        } else if (!arg.empty()) {
            // Empty arguments, and null ones made empty above, are dropped. A lone "-" is too
            // short for the option test and lands here as a name.
            line.scripts.push_back(arg);
        }
    }
    return line;
}

const char* usageText() {
    return "Usage: VelnFramework [--no-autoexec-map] [NAME.csf]...\n"
           "Opens the viewer, runs autoexec.csf from the working directory, then each\n"
           "named console script in the order given.\n"
           "  --no-autoexec-map   skip the map commands of autoexec.csf (terloadmap,\n"
           "                      tercreatemap): a named script loads the map\n"
           "  --help, -h          print this text and exit\n";
}

void runCommandLineScripts(const std::vector<std::string>& scripts) {
    for (const std::string& script : scripts) {
        // Quit pressed during an earlier script's build: no further build.
        if (AppState.quit) return;
        // Ambiguous names are reported by the lookup itself.
        FoundFile found = findFileIgnoringCase(script);
        if (found.result == FileLookup::Missing) {
            Console::Print("ERROR: Script " + script + " named on the command line does not exist\n");
            continue;
        }
        Console::RunScript(script);
    }
}

void runStartScripts(const CommandLine& line) {
    // The flag covers autoexec.csf alone: set before it runs and cleared right after, so that the
    // named scripts can still load a map.
    AppState.skipMapCommands = line.noAutoexecMap;
    AppState.commandLineScripts = !line.scripts.empty();
    Console::RunScript("autoexec.csf");
    AppState.skipMapCommands = false;
    runCommandLineScripts(line.scripts);
    // The map autoexec.csf would have loaded was skipped and none came
    // instead: a black window with no word would look like a fault.
    if (line.noAutoexecMap && !(AppState.terrain && AppState.terrain->HasMap()))
        Console::Print("No map is loaded (--no-autoexec-map): load one with terloadmap or tercreatemap "
                       "(listcommands)\n");
}
