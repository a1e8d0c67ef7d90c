// Files written through a temporary (base/SafeFile.h): a file-size limit
// (ulimit -f) is a failed write, as a full disk is, never the end of the
// program, and it leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/PngFile.h"
#include "base/SafeFile.h"
#include "support/TestSupport.h"

namespace {

// Lowers this process's file-size limit while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

std::vector<std::string> directoryEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

FillFile bytes(size_t count) {
    return [count](std::FILE* file, std::string&) {
        const std::string block(count, 'x');
        return std::fwrite(block.data(), 1, block.size(), file) == block.size();
    };
}

}  // namespace

TEST(SafeFile, AFileSizeLimitIsAFailedWriteThatLeavesNothingBehind) {
    test::ScopedWorkDir dir("safefile");
    test::writeFile("kept.csf", "mine");
    // Noise does not compress: the PNG is about as large as its pixels.
    std::vector<unsigned char> noise(256 * 256 * 3);
    unsigned state = 1;
    for (unsigned char& byte : noise) byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);

    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.active());
    struct Case {
        const char* target;
        ExistingFile existing;
        FillFile fill;
    } cases[] = {
        {"big.bin", ExistingFile::Keep, bytes(256 * 1024)},
        {"kept.csf", ExistingFile::Replace, bytes(256 * 1024)},
        {"just-over.bin", ExistingFile::Keep, bytes(64 * 1024 + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string error;
        EXPECT_FALSE(writeFileSafely(c.target, c.existing, c.fill, error));
        EXPECT_EQ(error, "File too large");
        EXPECT_EQ(directoryEntries(), (std::vector<std::string>{"kept.csf"}));
    }
    std::string error;
    EXPECT_FALSE(writePngFile("noise.png", 256, 256, noise.data(), error));
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(directoryEntries(), (std::vector<std::string>{"kept.csf"}));
    EXPECT_EQ(test::readFile("kept.csf"), "mine");

    // Within the limit a file is written as ever.
    EXPECT_TRUE(writeFileSafely("small.bin", ExistingFile::Keep, bytes(64 * 1024), error)) << error;
    EXPECT_EQ(std::filesystem::file_size("small.bin"), 64u * 1024);
}
