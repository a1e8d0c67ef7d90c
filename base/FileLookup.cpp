#include "base/FileLookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

namespace {

bool sameIgnoringCase(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] != 0 && i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return a[i] == 0 && i == b.size();
}

}  // namespace

FoundFile findFileIgnoringCase(const std::string& typed) {
    struct stat info {};
    // Anything that exists under the typed name is that file, whatever its
    // kind: the readers decide what to make of it.
    if (typed.empty() || lstat(typed.c_str(), &info) == 0) return {FileLookup::AsTyped, typed};

    // Only the last part of the name is matched; the directory is taken as
    // typed (a script names files beside it, and directories are ours).
    const size_t slash = typed.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : typed.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? typed : typed.substr(slash + 1);
    if (leaf.empty()) return {FileLookup::Missing, typed};

    DIR* dir = opendir(directory.c_str());
    if (!dir) return {FileLookup::Missing, typed};
    FoundFile found{FileLookup::Missing, typed};
    int matches = 0;
    while (dirent* entry = readdir(dir)) {
        if (!sameIgnoringCase(entry->d_name, leaf)) continue;
        if (++matches == 1) found.path = prefix + entry->d_name;
    }
    closedir(dir);
    if (matches == 1) found.result = FileLookup::Matched;
    if (matches > 1) found = {FileLookup::Ambiguous, typed};
    return found;
}

std::string ambiguousNameMessage(const std::string& typed) {
    return "ERROR: File name " + typed + " is ambiguous: more than one file matches it when case is ignored\n";
}

bool resolveTypedFileName(const std::string& typed, std::string& path) {
    FoundFile found = findFileIgnoringCase(typed);
    if (found.result == FileLookup::Ambiguous) return false;
    path = found.path;
    return true;
}
