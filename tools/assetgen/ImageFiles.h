#pragma once
// Writers for the two texture containers the viewer reads.
#include <string>
#include <vector>

#include "Dxt.h"
#include "Image.h"

namespace assetgen {

// Uncompressed TGA (type 2 for 24/32-bit colour, 3 for 8-bit grey), stored
// bottom-up as the format's default origin says. Image row 0 is thus the last
// row in the file; a reader that uploads the file's rows in reverse order
// puts image row k at texture row k.
bool writeTga(const Image& img, const std::string& path);
// The same file's bytes; empty for an image of 2 channels, which TGA lacks.
std::vector<uint8_t> tgaBytes(const Image& img);

// DDS holding DXT data. `levels` are the mip levels (level 0 first); for a
// cube map `faces` holds six level-0 images in the viewer's slice order.
struct DdsContent {
    DxtFormat format = DxtFormat::DXT1;
    int width = 0, height = 0;
    int mipCount = 1;
    bool cube = false;
    std::vector<uint8_t> data;  // every level (or face) back to back
};

DdsContent makeDds2D(const std::vector<Image>& levels, DxtFormat format);
DdsContent makeDdsCube(const std::vector<Image>& faces, DxtFormat format);
std::vector<uint8_t> ddsHeader(const DdsContent& dds);
bool writeDds(const DdsContent& dds, const std::string& path);

// Writes a whole file through base/SafeFile.h, replacing a regular file of
// that name.
bool writeBytes(const std::vector<uint8_t>& bytes, const std::string& path);

}  // namespace assetgen
