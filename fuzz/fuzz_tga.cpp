// The TGA reader on any bytes: it refuses or returns exactly the pixels its
// sizes promise.
#include "FuzzSupport.h"
#include "render/ImageFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    if (!file.get()) return 0;
    TgaImage image;
    if (readTga(file.get(), image) != TgaResult::Ok) return 0;
    fuzz::require(image.width > 0 && image.height > 0, "TGA sides are positive");
    fuzz::require(image.components * 8 == image.bitsPerPixel, "TGA components match the depth");
    fuzz::require(image.pixels.size() == size_t(image.width) * image.height * image.components,
                  "TGA pixels fill exactly the upload");
    fuzz::require(image.pixels.size() + 18 <= size, "TGA pixels come from the file");
    return 0;
}
