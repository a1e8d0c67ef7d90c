#pragma once
// The whole of veln-import: reads, converts, writes and reports. Returns the
// process exit code (0 on success); messages go to `out`, errors and the
// progress bar to `err`.
#include <ostream>
#include <string>
#include <vector>

#include "Options.h"

namespace vimport {

int runImport(const ImportOptions& options, std::ostream& out, std::ostream& err);

// Parses the arguments (after the program name), then runs.
int runImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vimport
