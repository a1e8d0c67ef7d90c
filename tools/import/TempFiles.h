#pragma once
// The temporary files of this run, kept where a signal handler can reach
// them: a fixed table of paths, so that SIGINT and SIGTERM remove every
// temporary before the process dies. A run killed outright (SIGKILL, power
// loss) leaves "NAME.veln-import-PID.part" behind; the next run that writes
// NAME removes those whose process no longer runs, but only when they carry
// the importer's mark: a file of that name that the user made (or copied, or
// restored) stays, whatever its digits.
#include <string>

namespace vimport {

// "NAME.veln-import-PID.part" for this process.
std::string tempNameFor(const std::string& target);

// Marks a temporary this run has just made (by its open descriptor) as the
// importer's: an extended attribute, "user.veln-import". False when the file
// system keeps no such attributes; the temporary is then never taken for a
// stale one.
bool markTempFile(int fd);
// Takes the mark off a finished temporary just before it takes its final
// name: the output is then a file like any other.
void unmarkTempFile(const std::string& path);

// Adds a temporary to the table (as an absolute path, since the handler
// cannot resolve one). False when the table is full or the path too long.
bool rememberTempFile(const std::string& path);
// Takes it out of the table once it has been renamed or removed.
void forgetTempFile(const std::string& path);

// Installs the SIGINT and SIGTERM handlers that remove the table's files and
// then end the process by the same signal, as if it had not been caught. A
// signal that was ignored when the program started stays ignored.
void removeTempFilesOnSignals();

// Removes "NAME.veln-import-PID.part" files beside `target` that carry the
// mark, belong to this user and whose process is gone (or whose PID is this
// process's but which this run did not make).
void removeStaleTempFiles(const std::string& target);

}  // namespace vimport
