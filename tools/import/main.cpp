// veln-import: elevation rasters to the viewer's raw heightmaps, and base
// maps for any heightmap. Run with --help for the options.
#include <iostream>

#include "Import.h"

int main(int argc, char** argv) {
    return vimport::runImportCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
