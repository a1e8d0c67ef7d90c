#pragma once
// Every file veln-import writes goes to a temporary name beside the target
// and is renamed into place only when complete, so a failed run leaves no
// partial output behind. Errors name the file and the cause.
#include <cstdint>
#include <string>
#include <vector>

#include "Heightmap.h"
#include "Image.h"

namespace vimport {

class PendingFile {
public:
    explicit PendingFile(std::string target);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& tempPath() const { return temp_; }
    // Renames the temporary file to the target.
    bool commit(std::string& error);

private:
    std::string target_, temp_;
    bool committed_ = false;
};

// The viewer's raw heightmap: little-endian 16-bit samples, x fastest.
// The writers fill the pending file's temporary name; the caller commits.
bool writeRawFile(PendingFile& file, const std::vector<uint16_t>& samples, std::string& error);
// Reads a raw heightmap; its size comes from the file's length ((N + 1)^2
// samples, N a power of two) and must equal `expectedSize` when that is not 0.
bool readRawFile(const std::string& path, int expectedSize, assetgen::Heightmap& map, std::string& error);

// A text file (the start script, the georeferencing VRT).
bool writeTextFile(PendingFile& file, const std::string& text, std::string& error);

bool writeTgaFile(PendingFile& file, const assetgen::Image& image, std::string& error);
bool writePngFile(PendingFile& file, const assetgen::Image& image, std::string& error);

}  // namespace vimport
