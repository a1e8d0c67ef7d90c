#pragma once
// What config.cfg holds once read: its values by key and the input bindings.
#include <map>
#include <string>

// Key string -> value. operator[] on an absent key yields 0 (and adds it),
// which is exactly how every reader looks keys up.
using ConfigTable = std::map<std::string, int>;

struct VelnAction {
    std::string name;
    int code = 0;
};
