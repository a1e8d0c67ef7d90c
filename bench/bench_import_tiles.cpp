// A folder of many small tiles imported by veln-import, against gdalbuildvrt
// on the same files, run alternately in fresh processes:
//
//   bench_import_tiles DEM FOLDER [tiles per side = 100] [rounds = 3] [veln-import]
//
// The first run cuts DEM (any raster GDAL reads, e.g. an SRTM tile) into
// tiles per side squared GeoTIFF tiles in FOLDER (tile-RRR-CCC.tif, each a
// whole-pixel window of the DEM, georeferenced where it lies in it); later
// runs reuse them when FOLDER already holds that many. Each round runs
// `gdalbuildvrt -input_file_list` over them and `veln-import FOLDER` (its
// outputs go to a folder of their own beside FOLDER), in turn first, and
// prints one line a run: "gdalbuildvrt|veln-import wall W cpu C" (seconds;
// processor time of the child, user + system), then the medians and their
// ratio.
#include <gdal_priv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Timing {
    double wall = 0, cpu = 0;
};

// Runs argv with its output thrown away; the exit code must be 0.
Timing run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Timing t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return t;
}

std::vector<std::string> tilesIn(const fs::path& folder) {
    std::vector<std::string> tiles;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".tif") tiles.push_back(e.path().string());
    std::sort(tiles.begin(), tiles.end());
    return tiles;
}

bool cutTiles(const std::string& dem, const fs::path& folder, int perSide) {
    GDALDatasetUniquePtr src(GDALDataset::Open(dem.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    double gt[6];
    if (!src || src->GetGeoTransform(gt) != CE_None) {
        std::fprintf(stderr, "%s: not a georeferenced raster\n", dem.c_str());
        return false;
    }
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALRasterBand* band = src->GetRasterBand(1);
    const int w = src->GetRasterXSize() / perSide, h = src->GetRasterYSize() / perSide;
    int hasNodata = 0;
    const double nodata = band->GetNoDataValue(&hasNodata);
    std::vector<float> pixels(size_t(w) * h);
    fs::create_directories(folder);
    for (int r = 0; r < perSide; ++r)
        for (int c = 0; c < perSide; ++c) {
            if (band->RasterIO(GF_Read, c * w, r * h, w, h, pixels.data(), w, h, GDT_Float32, 0, 0, nullptr) != CE_None)
                return false;
            GDALDatasetUniquePtr tile(mem->Create("", w, h, 1, GDT_Int16, nullptr));
            double tileGt[6] = {gt[0] + c * w * gt[1], gt[1], 0, gt[3] + r * h * gt[5], 0, gt[5]};
            tile->SetGeoTransform(tileGt);
            tile->SetSpatialRef(src->GetSpatialRef());
            if (hasNodata) tile->GetRasterBand(1)->SetNoDataValue(nodata);
            if (tile->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, w, h, pixels.data(), w, h, GDT_Float32, 0, 0,
                                                 nullptr) != CE_None)
                return false;
            char name[64];
            std::snprintf(name, sizeof name, "tile-%03d-%03d.tif", r, c);
            GDALDataset* out =
                tiff->CreateCopy((folder / name).c_str(), tile.get(), FALSE, nullptr, nullptr, nullptr);
            if (!out) return false;
            GDALClose(out);
        }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DEM FOLDER [tiles per side] [rounds] [veln-import]\n", argv[0]);
        return 2;
    }
    const std::string dem = argv[1];
    const fs::path folder = fs::absolute(argv[2]);
    const int perSide = argc > 3 ? std::atoi(argv[3]) : 100;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    const std::string importer = argc > 5 ? argv[5] : "veln-import";
    GDALAllRegister();
    if (tilesIn(folder).size() != size_t(perSide) * perSide) {
        std::printf("cutting %s into %d tiles in %s\n", dem.c_str(), perSide * perSide, folder.c_str());
        std::fflush(stdout);
        if (!cutTiles(dem, folder, perSide)) return 1;
    }
    const std::vector<std::string> tiles = tilesIn(folder);
    const fs::path work = folder.string() + "-bench";
    fs::create_directories(work);
    {
        std::ofstream list(work / "tiles.txt");
        for (const std::string& t : tiles) list << t << "\n";
    }
    const std::vector<std::string> buildVrt = {"gdalbuildvrt", "-q", "-overwrite", "-input_file_list",
                                               (work / "tiles.txt").string(), (work / "mosaic.vrt").string()};
    const std::vector<std::string> import = {importer, "--no-progress", folder.string(), "-o",
                                             (work / "tiles.raw").string(), "--overwrite"};
    std::vector<double> vrtWall, importWall, vrtCpu, importCpu;
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const bool vrt = (round + k) % 2 == 0;
            const Timing t = run(vrt ? buildVrt : import);
            (vrt ? vrtWall : importWall).push_back(t.wall);
            (vrt ? vrtCpu : importCpu).push_back(t.cpu);
            std::printf("%s wall %.2f cpu %.2f\n", vrt ? "gdalbuildvrt" : "veln-import", t.wall, t.cpu);
            std::fflush(stdout);
        }
    std::printf("%zu tiles; medians: gdalbuildvrt wall %.2f cpu %.2f, veln-import wall %.2f cpu %.2f; "
                "veln-import / gdalbuildvrt %.2f (wall) %.2f (cpu)\n",
                tiles.size(), median(vrtWall), median(vrtCpu), median(importWall), median(importCpu),
                median(importWall) / median(vrtWall), median(importCpu) / median(vrtCpu));
    return 0;
}
