#pragma once
// What kind of file a path names, and whether two paths name one file:
// opening a FIFO blocks until a writer comes, and a device or directory is
// not a raster, so inputs and outputs are looked at before they are opened.
#include <sys/types.h>

#include <string>
#include <vector>

class GDALDataset;

namespace vimport {

// "a FIFO", "a directory", "a character device", ... for messages.
const char* fileKindName(mode_t mode);

// The file on disk that reading `path` opens: the path itself, or for a
// GDAL virtual path ("/vsizip/a.zip/x.tif") the local file under it ("" when
// it reads none, as "/vsimem/" and "/vsicurl/" paths do).
std::string localFileOf(const std::string& path);

// True when `path` may be opened without blocking: its local file is a
// regular file or a link to one. False with the cause, e.g. "is a FIFO, not
// a raster" for `what` = "a raster".
bool checkInputFile(const std::string& path, const char* what, std::string& error);

// GDAL reads more than the file it is given: files named after it beside it
// (dem.tif.ovr, dem.tif.aux.xml, dem.tfw, dem.prj, ...) and, for a VRT, its
// sources and theirs. Any of them may be a FIFO, on which GDAL would wait for
// ever. Checked in two steps around GDALOpen:
//  - before it: `path` itself as checkInputFile does, and the files beside it;
//  - after it, before a band is touched: every file of the dataset's own list
//    (GDALGetFileList), the files beside each, and through every VRT among
//    them its sources in turn. A raw band's file must also hold every byte
//    the VRT reads from it: GDAL would read the missing ones as zeros.
// False with the cause ("reads ./src.tif, which is a FIFO, not a regular
// file") in `error`.
bool checkBeforeOpening(const std::string& path, const char* what, std::string& error);
bool checkOpenedDataset(GDALDataset& dataset, std::string& error);

// While one lives (on this thread), the checks read each folder's listing
// once, not once for every file in it: a folder of 10 000 tiles is listed
// once instead of 10 000 times. A file that appears in a folder after its
// listing was read is not seen, so a scope lasts one look at the inputs.
class FolderListings {
public:
    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

private:
    bool owner_ = false;
};

// The entries beside `file` that are named after it (see checkBeforeOpening),
// by their names in its folder: what GDAL looks for beside a raster.
std::vector<std::string> filesNamedAfter(const std::string& file);

// Identifies a file: device and inode when it exists, else its normalised
// absolute path, so that "a.raw", "./a.raw" and a hard link to it compare equal.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string normalPath;
    bool operator==(const FileIdentity& other) const;
};
FileIdentity identify(const std::string& path);

}  // namespace vimport
