#include "FileChecks.h"

#include <sys/stat.h>

#include <filesystem>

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

}  // namespace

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
