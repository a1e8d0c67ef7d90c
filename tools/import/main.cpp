// veln-import: elevation rasters to the viewer's raw heightmaps, and base
// maps for any heightmap. Run with --help for the options.
#include <iostream>
#include <new>

#include "Import.h"
#include "TempFiles.h"
#include "base/SafeFile.h"

int main(int argc, char** argv) {
    vimport::removeTempFilesOnSignals();
    // A file-size limit (ulimit -f) is a full disk by another name: ignored,
    // the write that crosses it fails with EFBIG, and the run says so and
    // removes its temporaries instead of dying of SIGXFSZ beside them.
    ignoreFileSizeSignal();
    try {
        return vimport::runImportCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        // Unwinding to here has removed every temporary file of the run.
        std::cerr << "veln-import: ERROR: out of memory; a smaller --size or --basemap-size needs less\n";
        return 1;
    }
}
