// Takes the machine's free huge pages and holds them until it is ended, so
// that a load measured meanwhile meets a machine with none to give, as one
// whose memory is fragmented does (scripts/build_speed.sh with HUGE=taken).
//
//   bench_hold_huge_pages READY_FILE [most MB]
//
// It counts the free blocks of 2 MB and more in /proc/buddyinfo, maps that
// much memory with huge pages asked for and writes every page, then writes
// "held MB huge MB free_after MB" into READY_FILE and sleeps until a signal
// ends it. It stops at `most` MB (default 8192) whatever is free.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t MB = size_t(1) << 20;
constexpr int HugeOrder = 9;  // 2 MB blocks of 4 KB pages

// Bytes in free blocks of order 9 and above, every zone.
size_t freeHugeBytes() {
    std::ifstream in("/proc/buddyinfo");
    std::string line;
    size_t bytes = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        // "Node 0, zone Normal c0 c1 ... c10"
        for (int i = 0; i < 4 && fields >> word; ++i) {
        }
        size_t count = 0;
        for (int order = 0; fields >> count; ++order)
            if (order >= HugeOrder) bytes += count * (size_t(4096) << order);
    }
    return bytes;
}

size_t anonHugeBytes() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    size_t kb = 0;
    while (in >> key) {
        if (key == "AnonHugePages:" && in >> kb) return kb * 1024;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s READY_FILE [most MB]\n", argv[0]);
        return 2;
    }
    const size_t most = (argc == 3 ? size_t(std::atoll(argv[2])) : 8192) * MB;
    const size_t wanted = std::min(freeHugeBytes(), most);
    constexpr size_t Block = 64 * MB;
    std::vector<void*> blocks;
    size_t held = 0;
    while (held < wanted) {
        void* block = mmap(nullptr, Block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) break;
        madvise(block, Block, MADV_HUGEPAGE);
        for (size_t at = 0; at < Block; at += 4096) static_cast<volatile char*>(block)[at] = 1;
        blocks.push_back(block);
        held += Block;
    }
    std::ofstream ready(std::string(argv[1]) + ".part");
    ready << "held " << held / MB << " huge " << anonHugeBytes() / MB << " free_after " << freeHugeBytes() / MB
          << "\n";
    ready.close();
    std::rename((std::string(argv[1]) + ".part").c_str(), argv[1]);
    sigset_t none;
    sigemptyset(&none);
    for (;;) sigsuspend(&none);
}
