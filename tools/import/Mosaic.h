#pragma once
// Several rasters as one: which files of a folder are elevation rasters, and
// the mosaic of them that the importer reads like a single raster. Every
// input lands in the map or is named with the reason it cannot; none is
// dropped because its colour interpretation or coordinate system differs
// from the others' (gdalbuildvrt skips those with a warning).
#include <memory>
#include <string>
#include <vector>

#include "Options.h"

class GDALDataset;

namespace vimport {

struct InputProblem {
    std::string path, cause;
};

// The inputs of one import before any is opened.
struct InputList {
    std::vector<std::string> paths;           // to open, in order (the first sets the coordinate system)
    std::vector<InputProblem> bad;            // refused before opening (a FIFO, missing)
    std::vector<std::string> earlierOutputs;  // files an earlier import wrote into the folder, left out
    bool fromFolder = false;
    std::string folder;  // the folder they come from, "" for files given by name
};

// The files `input` names: itself and `more`, or the files of the folder it
// is (sorted by name, overviews, side files, hidden files and an earlier
// import's outputs left out). False with `error` when the folder cannot be
// listed.
bool listInputs(const std::string& input, const std::vector<std::string>& more, InputList& list,
                std::string& error);

// What one input is, from one look at it.
struct TileInfo {
    std::string path;
    int width = 0, height = 0, bands = 0;
    int dataType = 0, blockX = 0, blockY = 0;  // of the elevation band
    bool hasNodata = false;
    double nodata = 0;
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    std::string srsWkt;           // "" for none
    double scale = 1, offset = 0; // stored value to metres (unit included)
    std::string unitNote;
};

// Opens each input once and says what it is, or why it cannot be part of a
// mosaic (not a raster, no coordinates, no such band, ...). In a folder, a
// file GDAL does not read and whose name is no raster format's is not an
// input at all: it goes to `notRasters`.
void lookAtInputs(const InputList& list, int band, std::vector<TileInfo>& tiles, std::vector<InputProblem>& bad,
                  std::vector<std::string>& notRasters);

// A mosaic in memory (a VRT of one Float32 band, NaN where no input lies)
// in the first input's coordinate system, at the finest resolution among
// the inputs in it; inputs in another system (or rotated, or south up) are
// warped into it by GDAL's warper (bilinear). Later inputs lie over earlier
// ones where they overlap, their nodata leaving the earlier ones' pixels.
class Mosaic {
public:
    ~Mosaic();
    // False with `error`; `badTile` is the input's index when one cannot
    // be reprojected (its name not in `error`), else -1.
    bool build(const std::vector<TileInfo>& tiles, int band, double zScale, std::string& error, int& badTile);
    GDALDataset* dataset() const { return dataset_.get(); }
    int reprojected() const { return reprojected_; }
    // After a read of the mosaic failed: the first input that fails to read
    // on its own, with GDAL's cause; -1 when each reads.
    int findUnreadable(std::string& cause) const;

private:
    struct Closer {
        void operator()(GDALDataset* d) const;
    };
    std::unique_ptr<GDALDataset, Closer> dataset_;
    std::vector<std::string> warpedFiles_;  // per tile, "" when read as it is
    std::vector<TileInfo> tiles_;
    int reprojected_ = 0;
    int selectedBand = 1;
    void clear();
};

}  // namespace vimport
