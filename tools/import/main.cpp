// veln-import: elevation rasters to the viewer's raw heightmaps, and base
// maps for any heightmap. Run with --help for the options.
#include <iostream>
#include <new>

#include "Import.h"
#include "TempFiles.h"

int main(int argc, char** argv) {
    vimport::removeTempFilesOnSignals();
    try {
        return vimport::runImportCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        // Unwinding to here has removed every temporary file of the run.
        std::cerr << "veln-import: ERROR: out of memory; a smaller --size or --basemap-size needs less\n";
        return 1;
    }
}
