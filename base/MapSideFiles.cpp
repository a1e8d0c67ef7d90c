/*
 * Builds and reads the files that lie beside a heightmap. Both readers work out from the map's
 * side which lengths are possible, let readWhole refuse other files before it allocates, and then
 * check the contents. waterHead writes the header and body records field by field at the offsets
 * readWater takes them from, so a change of layout must be made in both. When a reader returns
 * false its outputs may be partly filled and are not to be used.
 */
#include "base/MapSideFiles.h"

#include <cmath>
#include <cstring>

#include "base/RegularFile.h"

namespace MapSideFiles {

namespace {

// Callers name T explicitly, because its size decides how many bytes go into the file.
template <typename T>
void put(std::string& out, T v) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));  // little-endian hosts only, as the raw heightmap
    out.append(bytes, sizeof(T));
}

// Copies the bytes out because a value may lie at an address not aligned for T. There is no bounds
// check: the caller must already know that at + sizeof(T) lies within `in`.
template <typename T>
T take(const std::string& in, size_t at) {
    T v;
    std::memcpy(&v, in.data() + at, sizeof(T));
    return v;
}

// The whole file when it is a regular file of `least` to `most` bytes, into
// `bytes` (a string or a vector of bytes).
template <typename Bytes>
bool readWhole(const std::string& path, unsigned long long least, unsigned long long most, Bytes& bytes,
               std::string& error) {
    OpenResult why = OpenResult::Opened;
    FileHandle file = openRegularFile(path.c_str(), &why);
    if (!file) {
        error = path + (why == OpenResult::NotRegular ? ": is not a regular file" : ": cannot open it");
        return false;
    }
    // A negative size is tested first, since as an unsigned number it would look enormous; the
    // message shows it as 0.
    const long long size = bytesLeft(file.get());
    if (size < 0 || (unsigned long long)size < least || (unsigned long long)size > most) {
        error = path + ": holds " + std::to_string(size < 0 ? 0 : size) + " bytes, not what a map of this size needs";
        return false;
    }
    bytes.assign(size_t(size), 0);
    // A short read, as when the file shrinks after its size was taken, counts as a failure, so
    // zero bytes from the assign never pass as data.
    if (readFileAt(file.get(), bytes.data(), bytes.size(), 0) != bytes.size()) {
        error = path + ": cannot read it whole";
        return false;
    }
    return true;
}

}  // namespace

std::string besideHeightmap(const std::string& heightmapPath, const char* extension) {
    const size_t slash = heightmapPath.rfind('/');
    const size_t dot = heightmapPath.rfind('.');
    // A dot in a folder name is no extension, and neither is one that starts the name after a
    // slash: "maps.v2/x" becomes "maps.v2/x.mask", and "maps/.raw" becomes "maps/.raw.mask".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? heightmapPath.substr(0, dot) : heightmapPath) + extension;
}

bool readMask(const std::string& path, int side, std::vector<uint8_t>& mask, std::string& error) {
    if (side < 2) {
        error = path + ": no map size";
        return false;
    }
    // Widened before multiplying, since the square overflows an int from a side of 46 341 on.
    const unsigned long long samples = (unsigned long long)side * (unsigned long long)side;
    // Straight into the mask: a copy would double an 8192 map's 67 MB.
    if (!readWhole(path, samples, samples, mask, error)) return false;
    // Every byte is 0 or 255 exactly when each is its own top bit spread
    // over all eight: a loop without branches the compiler can vectorise.
    uint8_t stray = 0;
    // For 255 the top bit gives 1, negated to 255, and the XOR leaves 0; for 128 it leaves 127,
    // for 1 it leaves 1. One stray bit anywhere stays set in `stray`.
    for (uint8_t v : mask) stray |= uint8_t(v ^ uint8_t(-(v >> 7)));
    if (stray != 0) {
        error = path + ": holds a byte other than 0 and 255; not a mask of ours";
        return false;
    }
    return true;
}

bool readWater(const std::string& path, int side, std::vector<WaterBodyRecord>& bodies, std::vector<uint16_t>& ids,
               std::string& error) {
    if (side < 2) {
        error = path + ": no map size";
        return false;
    }
    const unsigned long long samples = (unsigned long long)side * (unsigned long long)side;
    // The shortest file has no bodies, the longest the most that 16-bit ids can name. A side of 3
    // has 9 samples, so at least 24 + 18 = 42 bytes; this minimum also keeps the header reads
    // below within bounds.
    const unsigned long long least = WaterHeaderBytes + 2 * samples,
                             most = least + WaterBodyBytes * (unsigned long long)MostWaterBodies;
    std::string bytes;
    if (!readWhole(path, least, most, bytes, error)) return false;
    if (std::memcmp(bytes.data(), WaterMagic, sizeof WaterMagic) != 0 || take<uint32_t>(bytes, 8) != WaterVersion) {
        error = path + ": not a water file of ours (no VELNWATR version 1 header)";
        return false;
    }
    const uint32_t fileSide = take<uint32_t>(bytes, 12), count = take<uint32_t>(bytes, 16);
    if (fileSide != uint32_t(side)) {
        error = path + ": made for a map of " + std::to_string(fileSide) + " samples a row, not " + std::to_string(side);
        return false;
    }
    // The count is checked against the length before it sizes anything.
    if (count > MostWaterBodies || bytes.size() != least + WaterBodyBytes * count) {
        error = path + ": its body count " + std::to_string(count) + " does not match its length";
        return false;
    }
    bodies.assign(count, WaterBodyRecord{});
    for (uint32_t k = 0; k < count; ++k) {
        const size_t at = WaterHeaderBytes + WaterBodyBytes * k;
        WaterBodyRecord& b = bodies[k];
        b.metres = take<double>(bytes, at);
        b.sample = take<double>(bytes, at + 8);
        const uint32_t kind = take<uint32_t>(bytes, at + 16);
        b.samples = take<uint32_t>(bytes, at + 20);
        // The kind is compared as a plain number before the cast, so WaterKind only ever holds a
        // named value. Given must stay the highest for this test to work.
        if (!std::isfinite(b.metres) || !std::isfinite(b.sample) || kind > uint32_t(WaterKind::Given)) {
            error = path + ": body " + std::to_string(k + 1) + " has a level that is no number or an unknown kind";
            return false;
        }
        b.kind = WaterKind(kind);
    }
    ids.resize(size_t(samples));
    const size_t idsAt = WaterHeaderBytes + WaterBodyBytes * count;
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = take<uint16_t>(bytes, idsAt + 2 * i);
        // Ids count from 1, with 0 for no water: id k belongs to bodies[k - 1], so an id equal to
        // `count` is still valid.
        if (ids[i] > count) {
            error = path + ": a sample names body " + std::to_string(ids[i]) + " of " + std::to_string(count);
            return false;
        }
    }
    return true;
}

// The caller appends the ids, one uint16 per sample, after these 24 + 24 * bodies.size() bytes.
// More than MostWaterBodies bodies would give a file that readWater refuses.
std::string waterHead(int side, const std::vector<WaterBodyRecord>& bodies) {
    std::string head;
    head.append(WaterMagic, sizeof WaterMagic);
    put<uint32_t>(head, WaterVersion);
    put<uint32_t>(head, uint32_t(side));
    put<uint32_t>(head, uint32_t(bodies.size()));
    // Fills the header up to WaterHeaderBytes; readWater does not look at this value.
    put<uint32_t>(head, 0);
    for (const WaterBodyRecord& b : bodies) {
        put<double>(head, b.metres);
        put<double>(head, b.sample);
        put<uint32_t>(head, uint32_t(b.kind));
        put<uint32_t>(head, b.samples);
    }
    return head;
}

}  // namespace MapSideFiles
