/*
 * Turns finished map data into bytes on disk and reads raw heightmaps back. A writer encodes its
 * data and passes a fill callback to PendingFile::write(), which first calls create() to claim a
 * temporary name and then fills that file. The target stays untouched until the caller runs
 * commit(), so several outputs can be filled before one is placed. The flags created_ and
 * committed_ carry the state between these calls, and the destructor uses them to decide whether a
 * temporary is left to remove.
 */
#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FileChecks.h"
#include "ImageFiles.h"
#include "MapSize.h"
#include "TempFiles.h"
#include "base/PngFile.h"

namespace vimport {

namespace {

std::string systemCause() { return errno ? std::strerror(errno) : "unknown error"; }

}  // namespace

// An undeclared target is only noted here, since a constructor returns no error; create() refuses
// it later.
PendingFile::PendingFile(const OutputPlan& plan, std::string target)
    : target_(std::move(target)), overwrite_(plan.overwrite) {
    // Compared before the link below is resolved, because the plan holds the path as it was given.
    for (const PlannedOutput& out : plan.outputs) declared_ = declared_ || out.path == target_;
    // A link to a file is written through, so that the link stays and points
    // at the new contents.
    std::error_code ec;
    if (std::filesystem::is_symlink(target_, ec)) {
        // For a link that leads nowhere canonical() fails, and target_ keeps the link's own path.
        std::filesystem::path real = std::filesystem::canonical(target_, ec);
        if (!ec) target_ = real.string();
    }
    // Named after the resolved target, so the temporary lies beside the real file and not beside
    // the link.
    temp_ = tempNameFor(target_);
}

PendingFile::~PendingFile() {
    // Without created_ the name was never ours to unlink; after a commit the temporary has already
    // become the target.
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
    // Registered before the file exists, so that a signal arriving right after open() finds the
    // name already listed.
    if (!rememberTempFile(temp_)) {
        error = "cannot write " + target_ + ": its name is too long";
        return false;
    }
    // O_EXCL: the temporary is this run's own, never a file that was there.
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // The cause is taken before forgetTempFile(), which might change errno.
        error = "cannot write " + target_ + ": " + systemCause();
        forgetTempFile(temp_);
        return false;
    }
    markTempFile(fd);
    ::close(fd);
    created_ = true;
    return true;
}

bool PendingFile::write(const FillFile& fill, std::string& error) {
    if (!create(error)) return false;
    errno = 0;
    // Opens by name the file create() has just made; "wb" truncates it but does not replace it. If
    // anything fails from here on, the destructor removes it.
    std::FILE* file = std::fopen(temp_.c_str(), "wb");
    if (!file) {
        error = "cannot write " + target_ + ": " + systemCause();
        return false;
    }
    std::string cause;
    if (fillAndClose(file, fill, cause)) return true;
    error = "cannot write " + target_ + ": " + cause;
    return false;
}

// The plan was checked before anything was written; placing the file checks
// again, for a file that appeared or changed since.
bool PendingFile::commit(std::string& error) {
    // The mark says "a temporary of a run"; the file is about to be the output.
    unmarkTempFile(temp_);
    std::string cause;
    switch (placeFile(temp_, target_, overwrite_ ? ExistingFile::Replace : ExistingFile::Keep, cause)) {
    case Placement::Placed:
        committed_ = true;
        forgetTempFile(temp_);
        return true;
    case Placement::TargetExists:
        cause = "it exists; give --overwrite to replace it";
        break;
    case Placement::TargetNotRegular: {
        struct stat st;
        // Looked at again only to name the kind of file. If it has changed since placeFile() saw
        // it, the cause from placeFile() stands.
        if (::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            cause = std::string("it is ") + fileKindName(st.st_mode) + ", not a regular file";
        break;
    }
    case Placement::Failed:
        break;
    }
    error = "cannot write " + target_ + ": " + cause;
    return false;
}

namespace {

bool writeAll(std::FILE* file, const void* data, size_t size) { return std::fwrite(data, 1, size, file) == size; }

}  // namespace

bool writeRawFile(PendingFile& file, const std::vector<uint16_t>& samples, std::string& error) {
    // Bytes are split by hand, so the file is the same on any host: sample 0x1234 is stored as 34
    // 12.
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = uint8_t(samples[i] & 0xff);
        bytes[2 * i + 1] = uint8_t(samples[i] >> 8);
    }
    return file.write([&](std::FILE* f, std::string&) { return writeAll(f, bytes.data(), bytes.size()); }, error);
}

bool writeTextFile(PendingFile& file, const std::string& text, std::string& error) {
    return file.write([&](std::FILE* f, std::string&) { return writeAll(f, text.data(), text.size()); }, error);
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
    // The side is the integer square root of the sample count, and N is one less. 2101250 bytes
    // are 1050625 samples, side 1025, N = 1024. An empty file gives N = -1, which the range test
    // refuses.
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
        // The exact byte count has been matched, so the power-of-two and range tests are not
        // applied to a size the caller gave.
        size = expectedSize;
    } else if (bytes % 2 != 0 || side * side != samples || !isPowerOfTwo(size) || size < kMinMapSize ||
               size > kMaxMapSize) {
        error = path + ": " + std::to_string(bytes) +
                " bytes is not (N + 1)^2 16-bit samples of a map size N from 2 to 32768 (give --size N)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // Widened to size_t first: at N = 32768 the product is 2147614722, more than a 32-bit int
    // holds.
    std::vector<uint8_t> raw(size_t(size + 1) * (size + 1) * 2);
    if (!in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()))) {
        error = path + ": cannot read: " + std::strerror(errno ? errno : EIO);
        return false;
    }
    // The map is changed only from here on, so a failed read leaves the caller's map as it was.
    map.size = size;
    map.samples.resize(raw.size() / 2);
    for (size_t i = 0; i < map.samples.size(); ++i) map.samples[i] = uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
    return true;
}

bool writeTgaFile(PendingFile& file, const assetgen::Image& image, std::string& error) {
    const std::vector<uint8_t> bytes = assetgen::tgaBytes(image);
    return file.write(
        [&](std::FILE* f, std::string& why) {
            // The empty case needs its own test, as writeAll() of zero bytes counts as success.
            if (bytes.empty()) why = "a TGA holds 1, 3 or 4 channels";
            return !bytes.empty() && writeAll(f, bytes.data(), bytes.size());
        },
        error);
}

namespace {

uint32_t pngCrc(const unsigned char* data, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= data[i];
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return c ^ 0xffffffffu;
}

}  // namespace

bool writePngFile(PendingFile& file, const assetgen::Image& image, std::string& error) {
    return file.write(
        [&](std::FILE* f, std::string& why) {
            // Encoded in memory first (a preview is small), so that the mark
            // goes in right after the header, where a look at a folder's
            // files finds it (kImporterPngMark).
            char* bytes = nullptr;
            size_t length = 0;
            std::FILE* memory = open_memstream(&bytes, &length);
            if (!memory) {
                why = std::strerror(errno);
                return false;
            }
            const bool encoded = writePng(memory, image.width, image.height, image.channels, image.pixels.data(), why);
            // Closing comes before any use of bytes and length, which a memory stream brings up to
            // date only on a flush or close.
            std::fclose(memory);
            std::string png(bytes ? bytes : "", length);
            std::free(bytes);
            // Tested only after the buffer is freed, so a failed encoding does not leak it.
            if (!encoded) return false;
            // The 8-byte signature, then the IHDR chunk: 12 bytes of length, type and CRC around
            // 13 of data, 33 in all.
            const size_t afterHeader = 8 + 12 + 13;
            if (png.size() < afterHeader) {
                why = "no image";
                return false;
            }
            // The explicit length keeps the NUL between keyword and text, and drops the literal's
            // closing one.
            const std::string text = std::string("tEXt") + std::string(kImporterPngMark, sizeof kImporterPngMark - 1);
            std::string chunk;
            // A PNG chunk's length counts its data alone, here 20, while its CRC covers the type
            // as well, here 24 bytes. Both are stored high byte first.
            const uint32_t n = uint32_t(text.size() - 4), crc = pngCrc(reinterpret_cast<const unsigned char*>(text.data()), text.size());
            for (int shift = 24; shift >= 0; shift -= 8) chunk += char((n >> shift) & 0xff);
            chunk += text;
            for (int shift = 24; shift >= 0; shift -= 8) chunk += char((crc >> shift) & 0xff);
            png.insert(afterHeader, chunk);
            errno = 0;
            if (std::fwrite(png.data(), 1, png.size(), f) != png.size()) {
                why = errno ? std::strerror(errno) : "write error";
                return false;
            }
            return true;
        },
        error);
}

}  // namespace vimport
