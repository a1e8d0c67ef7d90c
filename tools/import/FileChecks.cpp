#include "FileChecks.h"

#include <cpl_conv.h>
#include <cpl_minixml.h>
#include <cpl_vsi.h>
#include <dirent.h>
#include <gdal_priv.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace vimport {

namespace {

std::string normalised(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::filesystem::path(path).lexically_normal().string() : p.string();
}

bool isVirtual(const std::string& path) { return path.rfind("/vsi", 0) == 0; }

// GDAL's handlers that read a file on disk through another format; the
// rest ("/vsimem/", "/vsicurl/", "/vsistdin/", ...) read none.
const char* const kFileHandlers[] = {"/vsizip/", "/vsigzip/", "/vsitar/", "/vsi7z/", "/vsirar/", "/vsisubfile/"};

// The local file under a GDAL virtual path: its handler prefixes taken off
// (and "/vsisubfile/"'s "offset_size,"), the shortest leading part that
// exists on disk and is not a directory. "" when there is none.
std::string localFileUnder(std::string path) {
    while (isVirtual(path)) {
        bool known = false;
        for (const char* prefix : kFileHandlers) {
            if (path.rfind(prefix, 0) != 0) continue;
            path = path.substr(std::string(prefix).size());
            if (std::string(prefix) == "/vsisubfile/") {
                size_t comma = path.find(',');
                path = comma == std::string::npos ? "" : path.substr(comma + 1);
            }
            known = true;
            break;
        }
        if (!known || path.empty()) return "";
    }
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string part = path.substr(0, end);
        struct stat st;
        if (::stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return part;
        if (end == std::string::npos) return "";
    }
}

std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// True when GDAL may read `entry` along with the file `name` beside it: its
// sidecars are named after the file or its stem, then "." or "_" (dem.tif.ovr,
// dem.tfw, dem.aux.xml, dem_rpc.txt), in any case.
bool namedAfter(const std::string& entry, const std::string& name) {
    const std::string e = lowered(entry), n = lowered(name);
    const size_t dot = n.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
    return e != n && e.size() > stem.size() && e.compare(0, stem.size(), stem) == 0 &&
           (e[stem.size()] == '.' || e[stem.size()] == '_');
}

// A folder's entries, lowered and sorted (with their own names), read once
// while a FolderListings scope lives: checking each of 10 000 tiles against
// a fresh listing of their folder is 10^8 comparisons.
struct Listing {
    std::vector<std::pair<std::string, std::string>> entries;  // (lowered, as on disk)
};
thread_local std::map<std::string, Listing>* tCachedListings = nullptr;

bool readListing(const std::string& dir, Listing& listing) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return false;
    while (dirent* e = ::readdir(d.get())) listing.entries.emplace_back(lowered(e->d_name), e->d_name);
    std::sort(listing.entries.begin(), listing.entries.end());
    return true;
}

const Listing* listingOf(const std::string& dir, Listing& own) {
    if (!tCachedListings) return readListing(dir, own) ? &own : nullptr;
    auto found = tCachedListings->find(dir);
    if (found != tCachedListings->end()) return &found->second;
    Listing fresh;
    if (!readListing(dir, fresh)) return nullptr;
    return &tCachedListings->emplace(dir, std::move(fresh)).first->second;
}

// The entries of `dir` named after `name` (see namedAfter), as on disk.
std::vector<std::string> entriesNamedAfter(const std::string& dir, const std::string& name) {
    Listing own;
    const Listing* listing = listingOf(dir, own);
    std::vector<std::string> found;
    if (!listing) return found;
    const std::string n = lowered(name);
    const size_t dot = n.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
    auto it = std::lower_bound(listing->entries.begin(), listing->entries.end(),
                               std::make_pair(stem, std::string()));
    for (; it != listing->entries.end() && it->first.compare(0, stem.size(), stem) == 0; ++it)
        if (namedAfter(it->second, name)) found.push_back(it->second);
    return found;
}

// The files GDAL may read along with the local file `file`: each is a
// regular file or a directory (which GDAL only looks at), or gone.
bool checkBeside(const std::string& file, std::string& error) {
    std::filesystem::path p(file);
    const std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
    const std::string name = p.filename().string();
    for (const std::string& entry : entriesNamedAfter(dir, name)) {
        const std::string sidecar = (p.has_parent_path() ? dir + "/" : "") + entry;
        struct stat st;
        if (::stat(sidecar.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) continue;
        error = sidecar + " beside it is " + fileKindName(st.st_mode) +
                ", not a regular file (GDAL reads the files named after a raster with it); move it";
        return false;
    }
    return true;
}

bool isVrtFile(const std::string& path) {
    VSILFILE* f = VSIFOpenL(path.c_str(), "rb");
    if (!f) return false;
    char head[1024] = {};
    size_t got = VSIFReadL(head, 1, sizeof head - 1, f);
    VSIFCloseL(f);
    return std::string(head, got).find("<VRTDataset") != std::string::npos;
}

// Byte count of a whole number in a VRT, or -1 when it is not one.
long long xmlCount(const CPLXMLNode* node, const char* name, long long fallback) {
    const char* text = CPLGetXMLValue(node, name, nullptr);
    if (!text) return fallback;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' ? v : -1;
}

// Each raw band of the VRT at `vrtPath` reads bytes up to the last pixel of
// its last line: the file must hold them all.
bool checkRawBands(const std::string& vrtPath, std::string& error) {
    std::unique_ptr<CPLXMLNode, void (*)(CPLXMLNode*)> root(CPLParseXMLFile(vrtPath.c_str()), CPLDestroyXMLNode);
    const CPLXMLNode* vrt = root ? CPLGetXMLNode(root.get(), "=VRTDataset") : nullptr;
    if (!vrt) return true;  // GDAL opened it; what it makes of it is its own
    const long long width = xmlCount(vrt, "rasterXSize", 0), height = xmlCount(vrt, "rasterYSize", 0);
    if (width <= 0 || height <= 0) return true;
    for (const CPLXMLNode* band = vrt->psChild; band; band = band->psNext) {
        if (band->eType != CXT_Element || std::string(band->pszValue) != "VRTRasterBand" ||
            std::string(CPLGetXMLValue(band, "subClass", "")) != "VRTRawRasterBand")
            continue;
        const char* source = CPLGetXMLValue(band, "SourceFilename", "");
        if (!*source) continue;
        const bool relative = std::string(CPLGetXMLValue(band, "SourceFilename.relativeToVRT", "0")) == "1";
        const std::string file =
            relative ? CPLProjectRelativeFilename(CPLGetPath(vrtPath.c_str()), source) : std::string(source);
        const long long sampleBytes =
            GDALGetDataTypeSizeBytes(GDALGetDataTypeByName(CPLGetXMLValue(band, "dataType", "Byte")));
        const long long image = xmlCount(band, "ImageOffset", 0), pixel = xmlCount(band, "PixelOffset", sampleBytes);
        const long long line = xmlCount(band, "LineOffset", pixel * width);
        if (image < 0 || pixel < 0 || line < 0 || sampleBytes <= 0) continue;  // GDAL refuses those itself
        // Past 2^62 the sum cannot be stored; no file is that large.
        const double last = double(image) + double(height - 1) * double(line) + double(width - 1) * double(pixel);
        const long long needed = last + sampleBytes < 4.6e18 ? (long long)last + sampleBytes : (1LL << 62);
        VSIStatBufL st;
        if (VSIStatL(file.c_str(), &st) != 0 || !VSI_ISREG(st.st_mode)) continue;  // GDAL's to report
        if ((long long)st.st_size < needed) {
            error = file + " holds " + std::to_string((long long)st.st_size) + " bytes, fewer than the " +
                    std::to_string(needed) + " that " + vrtPath + " reads from it";
            return false;
        }
    }
    return true;
}

// VRTs within VRTs: deeper than this is a loop or a mistake.
constexpr int kMaxVrtDepth = 16;

bool checkDatasetFiles(GDALDataset& dataset, std::set<std::string>& seen, int depth, std::string& error) {
    std::vector<std::string> files;
    char** list = dataset.GetFileList();
    for (char** f = list; f && *f; ++f) files.push_back(*f);
    CSLDestroy(list);
    const std::string self = normalised(localFileOf(dataset.GetDescription()));
    // Every file of the list is looked at before any is read, the VRTs
    // among them included.
    std::vector<std::string> vrts;
    for (const std::string& file : files) {
        const std::string local = localFileOf(file);
        if (local.empty()) continue;
        const std::string key = normalised(local);
        if (!seen.insert(key).second && key != self) continue;
        struct stat st;
        if (::stat(local.c_str(), &st) != 0) continue;  // a missing source is GDAL's to report
        if (!S_ISREG(st.st_mode)) {
            error = "reads " + file + ", which is " + fileKindName(st.st_mode) + ", not a regular file";
            return false;
        }
        if (!checkBeside(local, error)) return false;
        if (isVrtFile(file)) vrts.push_back(file);
    }
    for (const std::string& vrt : vrts) {
        // A VRT's raw bands are checked where it is the dataset itself.
        if (normalised(localFileOf(vrt)) == self) {
            if (!checkRawBands(vrt, error)) return false;
            continue;
        }
        if (depth >= kMaxVrtDepth) {
            error = "reads VRTs within VRTs more than " + std::to_string(kMaxVrtDepth) + " deep";
            return false;
        }
        GDALDatasetUniquePtr inner(GDALDataset::Open(vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (inner && !checkDatasetFiles(*inner, seen, depth + 1, error)) return false;
    }
    return true;
}

}  // namespace

FolderListings::FolderListings() {
    if (!tCachedListings) {
        tCachedListings = new std::map<std::string, Listing>;
        owner_ = true;
    }
}

FolderListings::~FolderListings() {
    if (!owner_) return;
    delete tCachedListings;
    tCachedListings = nullptr;
}

std::vector<std::string> filesNamedAfter(const std::string& file) {
    std::filesystem::path p(file);
    return entriesNamedAfter(p.has_parent_path() ? p.parent_path().string() : ".", p.filename().string());
}

bool checkBeforeOpening(const std::string& path, const char* what, std::string& error) {
    if (!checkInputFile(path, what, error)) return false;
    const std::string local = localFileOf(path);
    return local.empty() || checkBeside(local, error);
}

bool checkOpenedDataset(GDALDataset& dataset, std::string& error) {
    std::set<std::string> seen;
    return checkDatasetFiles(dataset, seen, 0, error);
}

const char* fileKindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link to nothing";
    return "not a regular file";
}

std::string localFileOf(const std::string& path) { return isVirtual(path) ? localFileUnder(path) : path; }

bool checkInputFile(const std::string& path, const char* what, std::string& error) {
    std::string local = localFileOf(path);
    if (local.empty()) return true;
    struct stat st;
    if (::stat(local.c_str(), &st) != 0) {
        error = "cannot open: no such file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::string(local != path ? local + " " : "") + "is " + fileKindName(st.st_mode) + ", not " + what;
        return false;
    }
    return true;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    if (exists && other.exists) return device == other.device && inode == other.inode;
    return normalPath == other.normalPath;
}

FileIdentity identify(const std::string& path) {
    FileIdentity id;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    id.normalPath = normalised(path);
    return id;
}

}  // namespace vimport
