/*
 * Joins several elevation rasters into one virtual dataset whose pixels GDAL fetches when they are
 * read. The paths pass through listInputs, which sets aside refused files and a folder's earlier
 * outputs, then lookAtInputs, which records grid, system, nodata and scale as TileInfo.
 * Mosaic::build lays those tiles on a common grid, warping the ones in another system or not
 * north-up through VRT files in memory. The first tile fixes the system and the grid's corner, so
 * the order of the tiles matters. After a failed read of a built mosaic, findUnreadable tells
 * which tile is at fault.
 */
#include "Mosaic.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gdal_proxy.h>
#include <gdal_utils.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <vrtdataset.h>

#include "FileChecks.h"
#include "GroundScale.h"
#include "OutputFiles.h"
#include "QuietGdal.h"

namespace vimport {

namespace {

namespace fs = std::filesystem;

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Ignores case. The length test comes first, since the pointer would otherwise start before a
// short name.
bool endsWith(const std::string& name, const char* end) {
    const size_t n = std::strlen(end);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, end) == 0;
}

// "a.b.raw" gives "a.b"; a name whose only dot leads it, such as ".raw", stays whole.
std::string stemOf(const std::string& file) {
    const size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// A shorter file gives fewer than n bytes, and one that cannot be opened gives an empty string.
std::string firstBytes(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string text(n, '\0');
    in.read(text.data(), std::streamsize(n));
    text.resize(size_t(in.gcount()));
    return text;
}

// A heightmap of ours: (N + 1)^2 16-bit samples, N a power of two.
bool heightmapSized(const fs::path& file) {
    std::error_code ec;
    const auto bytes = fs::file_size(file, ec);
    if (ec || bytes % 2) return false;
    // The rounded root is a guess that the exact product below confirms: 2101250 bytes give side
    // 1025 and n = 1024.
    const auto side = (unsigned long long)std::llround(std::sqrt(double(bytes / 2)));
    // An empty file has side 0, so n wraps to the largest value, which the power of two test then
    // turns down.
    const unsigned long long n = side - 1;
    return side * side * 2 == bytes && n >= 2 && (n & (n - 1)) == 0;
}

// The files of `folder` (names as listed) that an import wrote there: a start
// script it made ("# Made by veln-import from ...") and the files it loads,
// a heightmap of its size with the files named after it (georeferencing,
// start script, base map, data mask, water), a georeferencing
// VRT over a raw file of its own name, a temporary of a run.
std::set<std::string> earlierImportFiles(const fs::path& folder, const std::vector<std::string>& names) {
    std::set<std::string> outputs;
    std::set<std::string> stems;
    for (const std::string& name : names) {
        const fs::path file = folder / name;
        if (endsWith(name, ".csf")) {
            const std::string text = firstBytes(file.string(), 64 * 1024);
            // rfind from position 0 is a prefix test: the mark counts at the very start of the
            // script alone.
            if (text.rfind("# Made by veln-import from ", 0) != 0) continue;
            outputs.insert(name);
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                std::istringstream words(line);
                std::string command, target;
                words >> command >> target;
                if ((command == "terloadmap" || command == "tersetbasemap") && !target.empty()) {
                    // The target is resolved against the folder and kept when it lies directly in
                    // it, because the outputs are matched by bare file name; a target such as
                    // "../x.raw" is left alone.
                    const fs::path named = (folder / target).lexically_normal();
                    if (named.parent_path() == folder.lexically_normal() ||
                        (named.parent_path().empty() && folder.empty()))
                        outputs.insert(named.filename().string());
                }
            }
        } else if (endsWith(name, ".raw") && heightmapSized(file)) {
            outputs.insert(name);
            stems.insert(stemOf(name));
        } else if (endsWith(name, ".vrt")) {
            // For "Alps.vrt" the head must hold ">alps.raw</sourcefilename>". Both sides are
            // lowered, so case does not matter, and a VRT over some other raw file stays an input.
            const std::string head = firstBytes(file.string(), 4096);
            const std::string ownRaw = lower(stemOf(name)) + ".raw";
            if (head.find("VRTRawRasterBand") != std::string::npos &&
                lower(head).find(">" + ownRaw + "</sourcefilename>") != std::string::npos)
                outputs.insert(name);
        } else if (endsWith(name, ".png")) {
            // A preview carries the importer's mark right after its header.
            const std::string mark(kImporterPngMark, sizeof kImporterPngMark - 1);
            // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes in all. The
            // next chunk has 4 bytes of length, its type at 37 and its data at 41, where the mark
            // must stand.
            const std::string head = firstBytes(file.string(), 33 + 8 + mark.size());
            if (head.size() == 33 + 8 + mark.size() && head.compare(37, 4, "tEXt") == 0 &&
                head.compare(41, mark.size(), mark) == 0)
                outputs.insert(name);
        } else if (name.find(".veln-import-") != std::string::npos && endsWith(name, ".part")) {
            outputs.insert(name);
        }
    }
    // A second pass is needed because the names come sorted: "alps.csf" is met before "alps.raw",
    // when the stem is not yet known.
    for (const std::string& name : names) {
        const std::string stem = stemOf(name);
        if (stems.count(stem) && (endsWith(name, ".vrt") || endsWith(name, ".tga") || endsWith(name, ".csf") ||
                                  endsWith(name, ".mask") || endsWith(name, ".water")))
            outputs.insert(name);
    }
    return outputs;
}

// File name endings of GDAL's raster formats, less those of side files: a
// file so named that GDAL cannot read is a broken raster, not a stray file.
const std::set<std::string>& rasterEndings() {
    // Filled at the first call and kept from then on, so GDAL's drivers must be registered before
    // it; a driver added later is not seen.
    static const std::set<std::string> endings = [] {
        std::set<std::string> e;
        GDALDriverManager* m = GetGDALDriverManager();
        for (int i = 0; i < m->GetDriverCount(); ++i) {
            GDALDriver* d = m->GetDriver(i);
            if (!d->GetMetadataItem(GDAL_DCAP_RASTER)) continue;
            const char* list = d->GetMetadataItem(GDAL_DMD_EXTENSIONS);
            if (!list) continue;
            std::istringstream words(list);
            for (std::string w; words >> w;) e.insert(lower(w));
        }
        // Some drivers claim these general endings too. With them left in, a stray readme.txt in a
        // folder would be reported as a broken raster.
        for (const char* side : {"xml", "txt", "json", "csv", "aux", "prj", "hdr", "tfw", "wld", "ovr", "msk", "raw",
                                 "lbl", "dat", "bin", "zip", "gz", "tar"})
            e.erase(side);
        return e;
    }();
    return endings;
}

bool namedLikeARaster(const std::string& path) {
    const std::string file = fs::path(path).filename().string();
    const size_t dot = file.rfind('.');
    return dot != std::string::npos && rasterEndings().count(lower(file.substr(dot + 1))) != 0;
}

// Whether the two systems are one (axis order aside).
bool sameSystem(const std::string& a, const std::string& b) {
    // Equal text spares the parsing, and makes two tiles without a system count as alike.
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    OGRSpatialReference sa, sb;
    if (sa.importFromWkt(a.c_str()) != OGRERR_NONE || sb.importFromWkt(b.c_str()) != OGRERR_NONE) return false;
    const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                             "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    return sa.IsSame(&sb, options);
}

// True when rows run west to east and go down from the north, with no rotation terms. Such a tile
// can be placed by an offset and a size; build warps the others.
bool northUp(const double gt[6]) { return gt[2] == 0 && gt[4] == 0 && gt[1] > 0 && gt[5] < 0; }

std::string systemName(const std::string& wkt) {
    OGRSpatialReference s;
    if (wkt.empty() || s.importFromWkt(wkt.c_str()) != OGRERR_NONE) return "none";
    const char* name = s.GetName();
    return name ? name : "unnamed";
}

// Takes off rounding noise before a floor or ceil: 12.0000000001 would otherwise go up to 13 and
// add an empty column.
double snap(double v) {
    const double r = std::round(v);
    return std::fabs(v - r) < 1e-6 ? r : v;
}

// Starts inside out, so the first point sets all four sides. Without a point, or with no area,
// ok() is false.
struct Extent {
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    void add(double x, double y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    bool ok() const { return std::isfinite(minX) && std::isfinite(maxX) && maxX > minX && maxY > minY; }
};

// Where a tile lands in the target system: its outline (21 points along
// each edge) through the same transformation the warper uses.
bool warpedExtent(const TileInfo& t, const std::string& targetWkt, Extent& e) {
    GDALDatasetUniquePtr ds(GDALDataset::Open(t.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds) return false;
    // With no target dataset the transformer's results are coordinates in the target system, not
    // pixels. An empty system leaves DST_SRS out, and the tile's own coordinates come back.
    CPLStringList options;
    if (!targetWkt.empty()) options.SetNameValue("DST_SRS", targetWkt.c_str());
    void* transformer = GDALCreateGenImgProjTransformer2(GDALDataset::ToHandle(ds.get()), nullptr, options.List());
    if (!transformer) return false;
    // Corners alone would not do: a straight edge can bend in another projection and reach beyond
    // them.
    const int steps = 20;
    for (int i = 0; i <= steps; ++i)
        for (int edge = 0; edge < 4; ++edge) {
            double f = double(i) / steps;
            // The edges are walked in turn: top, right, bottom, left. With i = 5, f is 0.25, and
            // the top edge gives the point a quarter of the width in from the left.
            double x = edge == 0 ? f * t.width : edge == 1 ? t.width : edge == 2 ? (1 - f) * t.width : 0;
            double y = edge == 0 ? 0 : edge == 1 ? f * t.height : edge == 2 ? t.height : (1 - f) * t.height;
            double z = 0;
            int ok = 0;
            GDALGenImgProjTransform(transformer, FALSE, 1, &x, &y, &z, &ok);
            // Points that cannot be projected are left out, so a tile partly outside the
            // projection's range still gets an extent from the rest.
            if (ok && std::isfinite(x) && std::isfinite(y)) e.add(x, y);
        }
    GDALDestroyGenImgProjTransformer(transformer);
    return e.ok();
}

// Shared by the whole process, so that two mosaics alive together never write to the same names in
// memory.
std::atomic<int> gMosaicSerial{0};

}  // namespace

// False means that the folder could not be listed. A path that cannot be used does not fail the
// call: it goes to list.bad with its reason.
bool listInputs(const std::string& input, const std::vector<std::string>& more, InputList& list, std::string& error) {
    list = InputList{};
    std::error_code ec;
    std::vector<std::string> given;
    // A folder is expanded when it is the sole input. Given together with other paths, it ends up
    // in list.bad.
    if (more.empty() && fs::is_directory(input, ec)) {
        list.fromFolder = true;
        list.folder = input;
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(input, ec)) names.push_back(e.path().filename().string());
        if (ec) {
            error = input + ": cannot list the folder: " + ec.message();
            return false;
        }
        // A directory lists its files in no fixed order. Sorting makes the same tile come first on
        // every run, and with it the same system and grid.
        std::sort(names.begin(), names.end());
        const fs::path folder(input);
        const std::set<std::string> earlier = earlierImportFiles(folder, names);
        for (const std::string& file : names) {
            // Overviews and side files belong to the raster they are named after.
            if (file.empty() || file[0] == '.' || endsWith(file, ".ovr") || endsWith(file, ".aux.xml") ||
                endsWith(file, ".msk"))
                continue;
            const std::string path = (folder / file).string();
            // Subfolders are passed over, not searched.
            if (fs::is_directory(path, ec)) continue;
            if (earlier.count(file)) {
                // Kept apart so that a second run on the same folder does not take its own
                // heightmap or base map for elevation data.
                list.earlierOutputs.push_back(path);
                continue;
            }
            given.push_back(path);
        }
    } else {
        given.push_back(input);
        given.insert(given.end(), more.begin(), more.end());
    }
    for (const std::string& path : given) {
        std::string why;
        if (!checkBeforeOpening(path, "a raster", why)) {
            list.bad.push_back({path, why});
            continue;
        }
        // GDAL's own stat also understands its virtual paths, which the system's would report as
        // missing.
        VSIStatBufL st;
        if (VSIStatL(path.c_str(), &st) != 0) list.bad.push_back({path, "cannot open: no such file"});
        else if (VSI_ISDIR(st.st_mode)) list.bad.push_back({path, "is a directory, not a raster"});
        else list.paths.push_back(path);
    }
    return true;
}

// Appends to the three lists without clearing them. A file with a problem is noted and the loop
// goes on, so one run reports the trouble of many files. Band 0 means that none was chosen, which
// is enough for a raster with a single band.
void lookAtInputs(const InputList& list, int band, std::vector<TileInfo>& tiles, std::vector<InputProblem>& bad,
                  std::vector<std::string>& notRasters) {
    const int b = band == 0 ? 1 : band;
    for (const std::string& path : list.paths) {
        // Clears the last error, so that a message about an earlier file is not taken as the cause
        // for this one.
        CPLErrorReset();
        // GDAL would list the folder for the files beside each raster; the
        // checks have the listing already.
        CPLStringList siblings;
        // For other paths the list stays empty and null is passed, which leaves the search for
        // side files to GDAL.
        const bool local = localFileOf(path) == path;
        if (local) {
            siblings.AddString(fs::path(path).filename().c_str());
            for (const std::string& s : filesNamedAfter(path)) siblings.AddString(s.c_str());
        }
        GDALDatasetUniquePtr ds(GDALDataset::FromHandle(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                                                   nullptr, nullptr,
                                                                   local ? siblings.List() : nullptr)));
        std::string why;
        if (!ds) {
            const std::string cause = QuietGdal::cause();
            // In a folder, a file that neither its name nor any driver takes for a raster is just
            // a stray. A file named by the user is reported as bad whatever it is called.
            if (list.fromFolder && !namedLikeARaster(path) &&
                !GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr))
                notRasters.push_back(path);
            else
                bad.push_back({path, "not a raster GDAL can read" + cause});
            continue;
        }
        if (!checkOpenedDataset(*ds, why)) {
            bad.push_back({path, why});
            continue;
        }
        TileInfo t;
        t.path = path;
        t.width = ds->GetRasterXSize();
        t.height = ds->GetRasterYSize();
        t.bands = ds->GetRasterCount();
        if (t.bands < 1) {
            bad.push_back({path, "has no raster band"});
            continue;
        }
        if (band == 0 && t.bands > 1) {
            bad.push_back({path, "has " + std::to_string(t.bands) + " bands; say which holds the elevation with --band 1 .. " +
                                     std::to_string(t.bands)});
            continue;
        }
        if (b > t.bands) {
            bad.push_back({path, "has no band " + std::to_string(b) + " (it has " + std::to_string(t.bands) + ")"});
            continue;
        }
        if (ds->GetGeoTransform(t.geoTransform) != CE_None) {
            bad.push_back({path, "has no coordinates: the rasters of a mosaic are placed by their own"});
            continue;
        }
        if (const OGRSpatialReference* srs = ds->GetSpatialRef()) {
            char* wkt = nullptr;
            // The text is allocated by GDAL and must be freed with CPLFree, which takes null. When
            // the export fails, srsWkt stays empty and the tile counts as having no system.
            if (srs->exportToWkt(&wkt) == OGRERR_NONE && wkt) t.srsWkt = wkt;
            CPLFree(wkt);
        }
        // The comparison is with the first tile accepted, not the first path given: if that path
        // was bad, the next good one sets the rule.
        if (!tiles.empty() && tiles.front().srsWkt.empty() != t.srsWkt.empty()) {
            bad.push_back({path, t.srsWkt.empty() ? "has no coordinate system, and " + tiles.front().path +
                                                        " (the first) has one: the mosaic cannot place it"
                                                  : "has a coordinate system, and " + tiles.front().path +
                                                        " (the first) has none: the mosaic cannot place it"});
            continue;
        }
        GDALRasterBand* rb = ds->GetRasterBand(b);
        t.dataType = int(rb->GetRasterDataType());
        // Build hands the type and block size to a proxy, which has to describe the bands without
        // opening the file.
        rb->GetBlockSize(&t.blockX, &t.blockY);
        int has = 0;
        t.nodata = rb->GetNoDataValue(&has);
        t.hasNodata = has != 0;
        // Recorded here, not applied; build decides whether the file's own scale and offset are
        // used.
        const VerticalScale v = verticalScale(*rb);
        t.scale = v.scale;
        t.offset = v.offset;
        t.unitNote = v.note;
        tiles.push_back(std::move(t));
    }
}

void Mosaic::Closer::operator()(GDALDataset* d) const { GDALClose(GDALDataset::ToHandle(d)); }

Mosaic::~Mosaic() { clear(); }

void Mosaic::clear() {
    // The dataset goes first, because its sources read from the in-memory files deleted next.
    // Empty names stand for tiles read from their own files, which must not be deleted.
    dataset_.reset();
    for (const std::string& f : warpedFiles_)
        if (!f.empty()) VSIUnlink(f.c_str());
    warpedFiles_.clear();
    tiles_.clear();
    reprojected_ = 0;
}

// On failure, badTile is the index of the tile at fault, or -1 when no single tile is to blame.
// What was made by then stays until the next build or the destructor clears it.
bool Mosaic::build(const std::vector<TileInfo>& tiles, int band, double zScale, std::string& error, int& badTile) {
    clear();
    badTile = -1;
    selectedBand = band == 0 ? 1 : band;
    tiles_ = tiles;
    if (tiles.empty()) {
        error = "no raster to put in the map";
        return false;
    }
    const std::string target = tiles.front().srsWkt;
    // Each tile's extent in the target system; the mosaic's pixels are the
    // finest among the tiles read as they are.
    std::vector<Extent> extents(tiles.size());
    std::vector<bool> warp(tiles.size());
    double resX = HUGE_VAL, resY = HUGE_VAL;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const TileInfo& t = tiles[i];
        // The first tile has the target system by definition, so it is warped only when it is not
        // north-up.
        warp[i] = !northUp(t.geoTransform) || !sameSystem(t.srsWkt, target);
        if (warp[i]) continue;
        const double* gt = t.geoTransform;
        extents[i].add(gt[0], gt[3] + t.height * gt[5]);
        extents[i].add(gt[0] + t.width * gt[1], gt[3]);
        // Tiles with pixels of 10 and 30 units give a grid of 10: the finer tile keeps its detail,
        // and the coarser one is stretched.
        resX = std::min(resX, gt[1]);
        resY = std::min(resY, -gt[5]);
    }
    // A second loop, because the pixel size has to be known from all the unwarped tiles before a
    // warped one may set it.
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (!warp[i]) continue;
        if (!warpedExtent(tiles[i], target, extents[i])) {
            error = "cannot be reprojected to the coordinate system of " + tiles.front().path + " (" +
                    systemName(target) + ")" + QuietGdal::cause();
            badTile = int(i);
            return false;
        }
        // Reached only for tile 0, when no tile is read as it is; the size it sets then holds for
        // the rest.
        if (!std::isfinite(resX)) {
            // No tile in the target grid as it is: square pixels as many as the tile's.
            const Extent& e = extents[i];
            // Keeps the number of pixels: an extent of 4000 x 2000 from 400 x 200 pixels gives the
            // root of 8000000 / 80000, which is 10.
            resX = resY = std::sqrt((e.maxX - e.minX) * (e.maxY - e.minY) / (double(tiles[i].width) * tiles[i].height));
        }
    }
    // Written as !(x > 0) so that a NaN is caught as well.
    if (!(resX > 0) || !(resY > 0) || !std::isfinite(resX) || !std::isfinite(resY)) {
        error = tiles.front().path + ": its pixels have no usable size";
        return false;
    }
    // The grid runs through the first tile's corner; warped tiles are laid on it.
    const double originX = extents.front().ok() ? extents.front().minX : 0;
    const double originY = extents.front().ok() ? extents.front().maxY : 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (!warp[i]) continue;
        Extent& e = extents[i];
        // The sides move outward to whole pixels, so nothing of the tile is cut off. With origin
        // 100 and pixel 10, 87 to 123 becomes 80 to 130.
        e.minX = originX + std::floor(snap((e.minX - originX) / resX)) * resX;
        e.maxX = originX + std::ceil(snap((e.maxX - originX) / resX)) * resX;
        // Rows count downward from the origin, so here floor is what moves the top edge outward
        // and ceil the bottom edge.
        e.maxY = originY - std::floor(snap((originY - e.maxY) / resY)) * resY;
        e.minY = originY - std::ceil(snap((originY - e.minY) / resY)) * resY;
    }
    Extent all;
    for (const Extent& e : extents) all.add(e.minX, e.minY), all.add(e.maxX, e.maxY);
    const double width = std::round((all.maxX - all.minX) / resX), height = std::round((all.maxY - all.minY) / resY);
    // Checked while still doubles: converting a huge or NaN value to int would be undefined. Two
    // tiles at far ends of a fine grid can get there.
    if (!(width >= 1 && height >= 1 && width < 1e9 && height < 1e9)) {
        error = "the rasters lie too far apart for one mosaic (" + std::to_string(width) + " x " +
                std::to_string(height) + " pixels)";
        return false;
    }
    const int serial = gMosaicSerial++;
    const std::string folder = "/vsimem/veln-import-" + std::to_string(getpid()) + "-" + std::to_string(serial) + "/";
    // Runs parallel to the tiles, with an empty name for one that is not warped; clear and
    // findUnreadable rely on this.
    warpedFiles_.assign(tiles.size(), "");
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (!warp[i]) continue;
        const Extent& e = extents[i];
        const std::string file = folder + "tile-" + std::to_string(i) + ".vrt";
        CPLStringList args;
        // The VRT holds the recipe of the warp, and the pixels are worked out when read. NaN fills
        // what the tile does not cover, such as the corners around a turned one.
        for (const char* a : {"-of", "VRT", "-r", "bilinear", "-ot", "Float32", "-dstnodata", "nan", "-q"}) args.AddString(a);
        if (!target.empty()) {
            args.AddString("-t_srs");
            args.AddString(target.c_str());
        }
        args.AddString("-te");
        // 17 digits bring back the same double, so the warped tile falls exactly on the grid
        // worked out above.
        for (double v : {e.minX, e.minY, e.maxX, e.maxY}) args.AddString(CPLSPrintf("%.17g", v));
        args.AddString("-tr");
        args.AddString(CPLSPrintf("%.17g", resX));
        args.AddString(CPLSPrintf("%.17g", resY));
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.List(), nullptr);
        GDALDatasetH src = GDALOpenEx(tiles[i].path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        int usage = 0;
        GDALDatasetH warped = src && options ? GDALWarp(file.c_str(), nullptr, 1, &src, options, &usage) : nullptr;
        if (options) GDALWarpAppOptionsFree(options);
        // Closing is what writes the VRT into its in-memory file, so it must come before the file
        // is opened again below. It goes before the source that it reads from.
        if (warped) GDALClose(warped);
        if (src) GDALClose(src);
        // Noted before the result is checked, so that clear also removes what a failed warp left
        // behind.
        warpedFiles_[i] = file;
        if (!warped) {
            error = "cannot be reprojected to the coordinate system of " + tiles.front().path + " (" +
                    systemName(target) + ")" + QuietGdal::cause();
            badTile = int(i);
            return false;
        }
        ++reprojected_;
    }

    dataset_.reset(GDALDataset::FromHandle(VRTCreate(int(width), int(height))));
    auto* vrt = static_cast<VRTDataset*>(dataset_.get());
    if (!vrt || vrt->AddBand(GDT_Float32, nullptr) != CE_None) {
        error = "could not make the mosaic" + QuietGdal::cause();
        return false;
    }
    double gt[6] = {all.minX, resX, 0, all.maxY, 0, -resY};
    vrt->SetGeoTransform(gt);
    if (!target.empty()) {
        OGRSpatialReference srs;
        srs.importFromWkt(target.c_str());
        // Puts longitude or easting first, as the geotransform has it, even where the system's
        // definition names latitude first.
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        vrt->SetSpatialRef(&srs);
    }
    auto* mosaicBand = static_cast<VRTSourcedRasterBand*>(vrt->GetRasterBand(1));
    // Pixels that no tile covers read as NaN, the same mark as the voids of warped tiles.
    mosaicBand->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
    // Sources are drawn in the order added, so where tiles overlap the later one wins, except at
    // its nodata pixels, where the earlier one shows through.
    for (size_t i = 0; i < tiles.size(); ++i) {
        const TileInfo& t = tiles[i];
        std::string source = warp[i] ? warpedFiles_[i] : t.path;
        int w = t.width, h = t.height, bx = t.blockX, by = t.blockY;
        GDALDataType type = GDALDataType(t.dataType);
        double tgt[6];
        std::copy(t.geoTransform, t.geoTransform + 6, tgt);
        // A warped tile has a new size, corner and block layout, which are taken from its VRT in
        // place of the recorded ones.
        if (warp[i]) {
            GDALDatasetUniquePtr wds(GDALDataset::Open(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
            if (!wds) {
                error = "cannot be reprojected" + QuietGdal::cause();
                badTile = int(i);
                return false;
            }
            w = wds->GetRasterXSize();
            h = wds->GetRasterYSize();
            wds->GetGeoTransform(tgt);
            type = GDT_Float32;
            wds->GetRasterBand(1)->GetBlockSize(&bx, &by);
        }
        // The proxy opens its file when pixels are wanted, and GDAL's pool limits how many stay
        // open, so a mosaic of many tiles does not use up the file handles.
        auto* proxy = new GDALProxyPoolDataset(source.c_str(), w, h, GA_ReadOnly, FALSE, nullptr, tgt);
        // Every band is described, not just the chosen one, because the proxy has no band at an
        // index that was not added.
        for (int k = 0; k < t.bands; ++k) proxy->AddSrcBandDescription(type, bx, by);
        GDALRasterBand* srcBand = proxy->GetRasterBand(selectedBand);
        // The tile's place in mosaic pixels: with a pixel of 10, a tile of 100 pixels of 30 that
        // starts 3000 east of the left edge gets dx = 300 and dw = 300.
        const double dx = snap((tgt[0] - all.minX) / resX), dy = snap((all.maxY - tgt[3]) / resY);
        const double dw = snap(w * tgt[1] / resX), dh = snap(h * -tgt[5] / resY);
        // The complex kind of source can leave out nodata pixels and scale values. AddSource hands
        // it over to the band, so it is not deleted here.
        auto* s = new VRTComplexSource();
        mosaicBand->ConfigureSource(s, srcBand, FALSE, 0, 0, w, h, dx, dy, dw, dh);
        if (warp[i]) s->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
        else if (t.hasNodata) s->SetNoDataValue(t.nodata);
        // A zScale above 0 leaves the raw values as they are. Otherwise a scale of 0.1 and an
        // offset of -100 turn a raw 1500 into 50.
        if (zScale <= 0 && (t.scale != 1 || t.offset != 0)) s->SetLinearScaling(t.offset, t.scale);
        // Tiles at the mosaic's own pixel size are copied value for value; resampling is set just
        // for those that are stretched.
        if (dw != w || dh != h) s->SetResampling("bilinear");
        mosaicBand->AddSource(s);
        // The source holds its own reference to the proxy, so the one from new is given up here;
        // kept, it would leak the proxy.
        proxy->Dereference();
    }
    return true;
}

// Reads the tiles in turn, whole, until one fails, and returns its index, or -1 when they can all
// be read. This can take as long as reading the full mosaic.
int Mosaic::findUnreadable(std::string& cause) const {
    for (size_t i = 0; i < tiles_.size(); ++i) {
        // Warped tiles are read through their VRT, so an error in the warp itself is found as well
        // as one in the source file.
        const std::string& file = warpedFiles_.size() > i && !warpedFiles_[i].empty() ? warpedFiles_[i] : tiles_[i].path;
        CPLErrorReset();
        GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!ds) {
            cause = "cannot be opened again" + QuietGdal::cause();
            return int(i);
        }
        GDALRasterBand* band = ds->GetRasterBand(std::min(selectedBand, ds->GetRasterCount()));
        const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
        // Strips of about a million pixels bound the buffer: a width of 3601 gives 291 rows. A
        // raster wider than that is still read one row at a time.
        const int rows = std::max(1, int(std::min<long long>(h, (1 << 20) / std::max(1, w))));
        std::vector<float> buffer(size_t(w) * rows);
        for (int r = 0; r < h; r += rows) {
            // The last strip is shorter when the height is not a multiple of rows.
            const int n = std::min(rows, h - r);
            if (band->RasterIO(GF_Read, 0, r, w, n, buffer.data(), w, n, GDT_Float32, 0, 0, nullptr) != CE_None) {
                cause = "could not be read" + QuietGdal::cause();
                return int(i);
            }
        }
    }
    return -1;
}

}  // namespace vimport
