#include "OutputFiles.h"

#include <fcntl.h>
#include <gdal_priv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "FileChecks.h"
#include "ImageFiles.h"
#include "MapSize.h"
#include "TempFiles.h"

namespace vimport {

namespace {

std::string systemCause() { return errno ? std::strerror(errno) : "unknown error"; }

}  // namespace

PendingFile::PendingFile(const OutputPlan& plan, std::string target)
    : target_(std::move(target)), overwrite_(plan.overwrite) {
    for (const PlannedOutput& out : plan.outputs) declared_ = declared_ || out.path == target_;
    // A link to a file is written through, so that the link stays and points
    // at the new contents.
    std::error_code ec;
    if (std::filesystem::is_symlink(target_, ec)) {
        std::filesystem::path real = std::filesystem::canonical(target_, ec);
        if (!ec) target_ = real.string();
    }
    temp_ = tempNameFor(target_);
}

PendingFile::~PendingFile() {
    if (created_ && !committed_) {
        ::unlink(temp_.c_str());
        forgetTempFile(temp_);
    }
}

bool PendingFile::create(std::string& error) {
    if (!declared_) {
        error = "cannot write " + target_ + ": it is not among the run's planned outputs";
        return false;
    }
    removeStaleTempFiles(target_);
    if (!rememberTempFile(temp_)) {
        error = "cannot write " + target_ + ": its name is too long";
        return false;
    }
    // O_EXCL: the temporary is this run's own, never a file that was there.
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write " + target_ + ": " + systemCause();
        forgetTempFile(temp_);
        return false;
    }
    markTempFile(fd);
    ::close(fd);
    created_ = true;
    return true;
}

// The plan was checked before anything was written; these checks repeat it
// for a file that appeared or changed since.
bool PendingFile::commit(std::string& error) {
    errno = 0;
    if (!overwrite_) {
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
            committed_ = true;
            forgetTempFile(temp_);
            return true;
        }
        if (errno == EEXIST) {
            error = "cannot write " + target_ + ": it exists; give --overwrite to replace it";
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            error = "cannot write " + target_ + ": " + systemCause();
            return false;
        }
        // A file system without RENAME_NOREPLACE: check, then rename.
        struct stat st;
        if (::lstat(target_.c_str(), &st) == 0) {
            error = "cannot write " + target_ + ": it exists; give --overwrite to replace it";
            return false;
        }
    } else {
        struct stat st;
        if (::lstat(target_.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                error = "cannot write " + target_ + ": it is " + fileKindName(st.st_mode) + ", not a regular file";
                return false;
            }
            ::chmod(temp_.c_str(), st.st_mode & 07777);
        }
    }
    errno = 0;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + target_ + ": " + systemCause();
        return false;
    }
    committed_ = true;
    forgetTempFile(temp_);
    return true;
}

bool writeRawFile(PendingFile& file, const std::vector<uint16_t>& samples, std::string& error) {
    const std::string& path = file.target();
    if (!file.create(error)) return false;
    errno = 0;
    std::FILE* f = std::fopen(file.tempPath().c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + systemCause();
        return false;
    }
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = uint8_t(samples[i] & 0xff);
        bytes[2 * i + 1] = uint8_t(samples[i] >> 8);
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        error = "cannot write " + path + ": " + systemCause();
        return false;
    }
    return true;
}

bool writeTextFile(PendingFile& file, const std::string& text, std::string& error) {
    if (!file.create(error)) return false;
    errno = 0;
    std::FILE* f = std::fopen(file.tempPath().c_str(), "wb");
    if (!f) {
        error = "cannot write " + file.target() + ": " + systemCause();
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        error = "cannot write " + file.target() + ": " + systemCause();
        return false;
    }
    return true;
}

bool readRawFile(const std::string& path, int expectedSize, assetgen::Heightmap& map, std::string& error) {
    std::error_code ec;
    if (!checkInputFile(path, "a heightmap", error)) {
        error = path + ": " + error;
        return false;
    }
    auto bytes = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path + ": cannot open: " + ec.message();
        return false;
    }
    long long samples = (long long)(bytes / 2);
    long long side = 0;
    while ((side + 1) * (side + 1) <= samples) ++side;
    int size = int(side - 1);
    if (expectedSize != 0) {
        long long want = (long long)(expectedSize + 1) * (expectedSize + 1) * 2;
        if ((long long)bytes != want) {
            error = path + ": holds " + std::to_string(bytes) + " bytes; a map of size " +
                    std::to_string(expectedSize) + " has " + std::to_string(want);
            return false;
        }
        size = expectedSize;
    } else if (bytes % 2 != 0 || side * side != samples || !isPowerOfTwo(size) || size < kMinMapSize ||
               size > kMaxMapSize) {
        error = path + ": " + std::to_string(bytes) +
                " bytes is not (N + 1)^2 16-bit samples of a map size N from 2 to 32768 (give --size N)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> raw(size_t(size + 1) * (size + 1) * 2);
    if (!in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()))) {
        error = path + ": cannot read: " + std::strerror(errno ? errno : EIO);
        return false;
    }
    map.size = size;
    map.samples.resize(raw.size() / 2);
    for (size_t i = 0; i < map.samples.size(); ++i) map.samples[i] = uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
    return true;
}

bool writeTgaFile(PendingFile& file, const assetgen::Image& image, std::string& error) {
    if (!file.create(error)) return false;
    errno = 0;
    if (!assetgen::writeTga(image, file.tempPath())) {
        error = "cannot write " + file.target() + ": " + systemCause();
        return false;
    }
    return true;
}

bool writePngFile(PendingFile& file, const assetgen::Image& image, std::string& error) {
    const std::string& path = file.target();
    if (!file.create(error)) return false;
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
    if (!mem || !png) {
        error = "cannot write " + path + ": GDAL has no PNG driver";
        return false;
    }
    GDALDatasetUniquePtr pic(mem->Create("", image.width, image.height, image.channels, GDT_Byte, nullptr));
    for (int b = 0; pic && b < image.channels; ++b) {
        auto* data = const_cast<uint8_t*>(image.pixels.data()) + b;
        if (pic->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, image.width, image.height, data, image.width,
                                                image.height, GDT_Byte, image.channels,
                                                GSpacing(image.width) * image.channels, nullptr) != CE_None)
            pic.reset();
    }
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    errno = 0;
    GDALDataset* out = pic ? png->CreateCopy(file.tempPath().c_str(), pic.get(), FALSE, nullptr, nullptr, nullptr)
                           : nullptr;
    std::string cause = CPLGetLastErrorMsg()[0] ? CPLGetLastErrorMsg() : systemCause();
    CPLPopErrorHandler();
    if (!out) {
        error = "cannot write " + path + ": " + cause;
        return false;
    }
    GDALClose(out);
    std::remove((file.tempPath() + ".aux.xml").c_str());
    return true;
}

}  // namespace vimport
