#pragma once
// Helpers shared by the fuzz targets: an input as a read-only FILE, a private
// scratch folder to work in, and a check that aborts (a finding) when broken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// The input behind a FILE*, as the readers get it from fopen. fmemopen reads
// the caller's bytes in place, so reads past the input's end are caught by
// the address sanitizer as well as by the FILE's own bound.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) {
        static const uint8_t empty = 0;
        file_ = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(const_cast<uint8_t*>(&empty), 1, "rb");
        // An empty input reads as a one-byte stream moved to its end.
        if (file_ && !size) std::fseek(file_, 0, SEEK_END);
    }
    ~MemoryFile() {
        if (file_) std::fclose(file_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    FILE* get() const { return file_; }

private:
    FILE* file_ = nullptr;
};

// Changes once into a fresh folder of this process, so that files written by
// a target (and files the system looks for) never meet anyone else's.
inline void enterScratchDir() {
    static const bool entered = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "veln-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
        return true;
    }();
    (void)entered;
}

inline void writeInput(const char* name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name, "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

// A broken promise of the code under test: reported as a crash.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace fuzz
