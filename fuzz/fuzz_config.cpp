// The configuration reader on any text: it stops or finishes, never
// crashes, and every binding it reads has a key code from the table.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "app/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    ConfigTable config;
    std::vector<VelnAction> actions;
    parseConfig(in, config, actions);
    for (const VelnAction& action : actions) {
        fuzz::require(!action.name.empty(), "an action has a name");
        fuzz::require(action.code >= 0 && action.code < 400, "a binding's key code fits the key state");
    }
    return 0;
}
