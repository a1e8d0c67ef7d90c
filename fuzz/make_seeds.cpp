// Writes small seed files for the fuzz targets with the asset generator's own
// writers (the formats exactly as the viewer's files have them, at sizes a
// fuzzer can mutate quickly) plus hand-made cases the generator never writes:
// 16-bit TGA, uncompressed and DXT3 DDS, cut and lying headers.
//   make_seeds CORPUS_ROOT   (writes CORPUS_ROOT/<target>/...)
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Dxt.h"
#include "Heightmap.h"
#include "Image.h"
#include "ImageFiles.h"

namespace fs = std::filesystem;
using namespace assetgen;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path root;
bool ok = true;

void save(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(root / target);
    ok = writeBytes(bytes, (root / target / name).string()) && ok;
}

Bytes fileBytes(const fs::path& path) {
    Bytes bytes(fs::file_size(path));
    FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) ok = false;
    if (file) std::fclose(file);
    return bytes;
}

Image pattern(int w, int h, int channels) {
    Image img(w, h, channels);
    for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = uint8_t(i * 37 + 11);
    return img;
}

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

Bytes cut(Bytes b, size_t size) {
    b.resize(std::min(size, b.size()));
    return b;
}

// A file written by the generator's writer, read back as bytes.
template <class Write>
Bytes written(Write write) {
    fs::path scratch = root / "scratch.bin";
    if (!write(scratch.string())) ok = false;
    Bytes bytes = fileBytes(scratch);
    fs::remove(scratch);
    return bytes;
}

void tgaSeeds() {
    for (int channels : {1, 3, 4}) {
        Bytes tga = written([&](const std::string& p) { return writeTga(pattern(5, 3, channels), p); });
        save("tga", "small" + std::to_string(channels * 8) + ".tga", tga);
        if (channels == 3) save("tga", "cut.tga", cut(tga, 30));
    }
    // 16-bit grey and alpha, which the generator never writes.
    Bytes tga16(18 + 2 * 2 * 2, 0x55);
    std::memset(tga16.data(), 0, 18);
    tga16[2] = 3;
    tga16[12] = 2;
    tga16[14] = 2;
    tga16[16] = 16;
    save("tga", "small16.tga", tga16);
}

void ddsSeeds() {
    DdsContent dxt1 = makeDds2D(mipChain(pattern(16, 8, 4)), DxtFormat::DXT1);
    Bytes chain = written([&](const std::string& p) { return writeDds(dxt1, p); });
    save("dds", "dxt1_mips.dds", chain);
    save("dds", "dxt1_cut_mips.dds", cut(chain, chain.size() - 8));
    DdsContent dxt5 = makeDds2D({pattern(8, 8, 4)}, DxtFormat::DXT5);
    Bytes single = written([&](const std::string& p) { return writeDds(dxt5, p); });
    save("dds", "dxt5.dds", single);
    std::vector<Image> faces(6, pattern(8, 8, 4));
    Bytes cube = written([&](const std::string& p) { return writeDds(makeDdsCube(faces, DxtFormat::DXT1), p); });
    save("dds", "cube_dxt1.dds", cube);
    save("dds", "cube_cut.dds", cut(cube, cube.size() - 16));
    // DXT3 and uncompressed BGRA share the generator's header layout.
    Bytes dxt3 = single;
    put32(dxt3, 84, 0x33545844);  // "DXT3"
    save("dds", "dxt3.dds", dxt3);
    Bytes bgra = single;
    put32(bgra, 84, 0);
    bgra.resize(128 + 8 * 8 * 4, 0x7f);
    save("dds", "bgra.dds", bgra);
    Bytes lying = single;
    put32(lying, 12, 60000);  // height
    put32(lying, 28, 200);    // mip count
    save("dds", "lying.dds", lying);
}

void glfSeeds() {
    // Header, three glyphs of six floats, a 4 x 2 luminance-alpha image.
    Bytes glf(24 + 3 * 24 + 4 * 2 * 2, 0x40);
    put32(glf, 0, 0);
    put32(glf, 4, 4);
    put32(glf, 8, 2);
    put32(glf, 12, 'a');
    put32(glf, 16, 'c');
    float glyph[6] = {0.5f, 1.0f, 0, 0, 0.25f, 1};
    for (int g = 0; g < 3; ++g) std::memcpy(&glf[24 + 24 * g], glyph, sizeof glyph);
    save("glf", "tiny.glf", glf);
    save("glf", "tiny_cut.glf", cut(glf, 60));
}

void heightmapSeeds() {
    // Prefix: map size choice, patch size, chunk side choice, operation, view.
    for (int size : {8, 32, 64}) {
        Heightmap map = generateHeightmap(size, 7);
        Bytes raw = written([&](const std::string& p) { return writeRaw(map, p); });
        int exponent = 0;
        while ((2 << exponent) < size) ++exponent;
        Bytes input = {uint8_t(exponent), 4, 3, 0, 128, 140, 128};
        input.insert(input.end(), raw.begin(), raw.end());
        save("heightmap", "load" + std::to_string(size) + ".bin", input);
        save("heightmap", "short" + std::to_string(size) + ".bin", cut(input, input.size() / 2));
    }
    save("heightmap", "create16.bin", {3, 2, 0, 1 | 2 | 4, 128, 160, 100, 42, 0, 0, 0});
    save("heightmap", "refused.bin", {0xf8 + 3, 5, 11, 0, 128, 128, 128, 1, 2, 3});
}

// Typed command lines for the key-by-key console target: 0xe0 is Enter,
// 0xe1 Backspace, 0xe4 Space (see fuzz_console_keys.cpp).
void consoleKeySeeds() {
    auto typed = [](const std::string& text) {
        Bytes keys;
        for (char c : text) keys.push_back(c == ' ' ? 0xe4 : c == '\n' ? 0xe0 : c == '\b' ? 0xe1 : uint8_t(c));
        return keys;
    };
    save("console_keys", "camera.keys", typed("camsetposition 1.5 2 3\ncamsetfov 90\n"));
    save("console_keys", "terrain.keys", typed("tersetlod 99999999999\ntercreatemap 64 8\nterl\b\bs\n"));
    save("console_keys", "script.keys", typed("script autoexec\nlistcommands\n"));
    save("console_keys", "params.keys", typed("setmovementspeed 1.. kmh\b\b\bmph\n"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds CORPUS_ROOT\n";
        return 2;
    }
    root = argv[1];
    fs::create_directories(root);
    tgaSeeds();
    ddsSeeds();
    glfSeeds();
    heightmapSeeds();
    consoleKeySeeds();
    if (!ok) std::cerr << "make_seeds: could not write every seed\n";
    return ok ? 0 : 1;
}
