#pragma once
// The console turns every letter typed or read from a script into lower case,
// so a file whose name has capitals cannot be named exactly. A name that does
// not exist as typed is looked up ignoring case among the files of its
// directory. GL-free, so that tests call it directly.
#include <string>

enum class FileLookup {
    AsTyped,    // the name exists as typed (or names no directory entry to match)
    Matched,    // exactly one entry of the directory matches ignoring case
    Missing,    // nothing matches
    Ambiguous,  // two or more entries match ignoring case
};

struct FoundFile {
    FileLookup result = FileLookup::Missing;
    // The name to open: the typed one, or the matching entry in the typed
    // directory. Messages keep naming the file as typed.
    std::string path;
};

FoundFile findFileIgnoringCase(const std::string& typed);

// The name to open for `typed` into `path`: the match when there is exactly
// one, the name as typed otherwise (so that opening it fails and reports as
// before). False when the name is ambiguous: the caller prints
// ambiguousNameMessage(typed).
bool resolveTypedFileName(const std::string& typed, std::string& path);

// "ERROR: File name NAME is ambiguous: ..." with the name as typed.
std::string ambiguousNameMessage(const std::string& typed);
