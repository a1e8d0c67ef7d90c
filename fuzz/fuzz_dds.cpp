// The DDS reader on any bytes, 2D and cube maps: every upload it plans lies
// wholly inside the data it read, and sizes agree with the format; each
// compressed upload decodes to RGBA without reading or writing past either.
#include <vector>

#include "FuzzSupport.h"
#include "render/ImageFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    if (!file.get()) return 0;
    DdsImage image;
    DdsResult result = readDds(file.get(), image);
    fuzz::require(image.data.size() <= (size > 128 ? size - 128 : 0), "DDS data comes from the file");
    for (const DdsUpload& u : image.uploads) {
        fuzz::require(u.offset <= image.data.size() && u.size <= image.data.size() - u.offset,
                      "DDS upload inside the data");
        fuzz::require(u.width > 0 && u.height > 0, "DDS upload sides are positive");
        if (!image.compressed || image.unknownFormat) continue;
        fuzz::require(u.size == dxtLevelBytes(u.width, u.height, ddsDxtKind(image)), "a DXT upload is whole blocks");
        // Texels for the decoder, exactly as many as the level has; huge
        // levels are left out to keep executions fast.
        if (size_t(u.width) * size_t(u.height) > (size_t(1) << 20)) continue;
        std::vector<uint8_t> rgba(size_t(u.width) * size_t(u.height) * 4);
        decodeDxt(image.data.data() + u.offset, u.width, u.height, ddsDxtKind(image), rgba.data());
    }
    if (result != DdsResult::Ok) return 0;
    fuzz::require(!image.uploads.empty() || image.unknownFormat, "a usable DDS has an upload");
    if (image.cube && !image.unknownFormat) fuzz::require(image.uploads.size() == 6, "a cube map uploads six faces");
    if (!image.compressed && !image.unknownFormat && !image.uploads.empty())
        fuzz::require(image.uploads[0].size == size_t(image.width) * image.height * 4,
                      "an uncompressed DDS upload is the whole image");
    return 0;
}
