#pragma once
// Every file veln-import writes is declared first, in the run's OutputPlan
// (planOutputs() in Import.cpp lists them from the options):
//
//     plan.outputs.push_back({"--basemap", o.baseMap});  // the option, the path
//
// checkOutputPlan() then refuses the whole run before anything is written
// when an output names an input, two outputs name one file, an output is not
// a regular file, or one exists without --overwrite. Each output is written
// through a PendingFile made from the plan: the writer fills it through
// write(), and the run commits every file at the end. The temporary
// ("NAME.veln-import-PID.part", marked as the importer's, see TempFiles.h) is
// the output's own, beside it; it is removed on failure, on SIGINT and
// SIGTERM, and by the next run if this one is killed. commit() renames it
// into place through base/SafeFile.h's placeFile, which keeps a replaced
// file's mode. So a failed run leaves no file behind and no run destroys a
// file it did not make. Errors name the file and the cause.
#include <cstdint>
#include <string>
#include <vector>

#include "Heightmap.h"
#include "Image.h"
#include "base/SafeFile.h"

namespace vimport {

struct PlannedOutput {
    const char* option;  // the option that named it, for messages ("--out")
    std::string path;    // "" = not written this run
};

struct OutputPlan {
    std::vector<std::string> inputs;  // every file the run reads
    std::vector<PlannedOutput> outputs;
    bool overwrite = false;           // existing regular files may be replaced
};

// True when every output may be written; otherwise says why in `error`.
bool checkOutputPlan(const OutputPlan& plan, std::string& error);

class PendingFile {
public:
    // `target` must be one of the plan's outputs.
    PendingFile(const OutputPlan& plan, std::string target);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return target_; }
    // Makes the temporary file and fills it through `fill` (base/SafeFile.h),
    // synced to the disk; on failure `error` names the target and the cause.
    bool write(const FillFile& fill, std::string& error);
    // Renames the temporary file to the target.
    bool commit(std::string& error);

private:
    bool create(std::string& error);

    std::string target_, temp_;
    bool declared_ = false, overwrite_ = false, created_ = false, committed_ = false;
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
// The preview's text chunk (keyword and text): an import's own picture,
// which a later import of the same folder leaves out.
constexpr char kImporterPngMark[] = "Software\0veln-import";

bool writePngFile(PendingFile& file, const assetgen::Image& image, std::string& error);

}  // namespace vimport
