// Command-line parsing for veln-import.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Options.h"

namespace vimport {

// Holds the help text and turns the argument strings into ImportOptions, or into one error message
// for the user. parseArgs walks the arguments once from left to right and stores what it
// recognises, with small helpers that accept a number or a list only when the whole text fits.
// Rules between two options wait until the walk is over, so they hold in whichever order the
// options were typed. Parsing stops at the first problem, with the options partly filled in by
// then. The limits and defaults quoted in the help are plain text, to be edited together with the
// code that applies them.
const char* const kUsage =
    "usage: veln-import INPUT [options]             elevation raster -> raw heightmap\n"
    "       veln-import INPUT INPUT... [options]    several rasters (or a folder of them)\n"
    "                                               mosaicked into one map\n"
    "       veln-import --raw FILE.raw [--size N] --basemap FILE.tga [--preview FILE.png]\n"
    "                                               base map for an existing heightmap\n"
    "\n"
    "INPUT is any single-band raster GDAL reads: GeoTIFF, SRTM .hgt, ESRI ASCII grid,\n"
    "16-bit PNG, ... The output holds (N + 1)^2 little-endian 16-bit samples, x\n"
    "fastest (west to east), rows along z (south to north): north is +z in the viewer.\n"
    "\n"
    "  -o, --out FILE.raw         heightmap to write (default: INPUT's name + \"-N.raw\" here)\n"
    "  --size N                   map size, a power of two from 2 to 32768\n"
    "                             (default: the smallest whose samples are as dense as\n"
    "                             the pixels along the longer side, at most 8192)\n"
    "  --crop X,Y,W,H             read only this window, in pixels\n"
    "  --bounds MINX,MINY,MAXX,MAXY  read only this area, in the raster's coordinates\n"
    "  --band B                   the band holding the elevation (when there are several)\n"
    "  --exaggerate K             heights K times their true proportion\n"
    "  --fit                      spread the height range over the whole 0 .. 65535\n"
    "  --sea-level                put 0 m just below the water plane (8.15 world units);\n"
    "                             the default when heights are known in metres\n"
    "  --lowest-at-zero           put the lowest point at height 0 instead\n"
    "  --z-scale K                metres per stored height value (0.1 for decimetres);\n"
    "                             replaces the file's own scale and unit\n"
    "  --voids sea|fill           voids touching the raster's edge become sea below the\n"
    "                             water (default) or are filled like those inside\n"
    "  --skip-bad-inputs          leave out, with a warning, an input of a mosaic that cannot\n"
    "                             be put in the map (default: the run fails, naming it)\n"
    "  --pixel-size M             a pixel's ground size in metres (for rasters without\n"
    "                             coordinates, or to override them)\n"
    "  --basemap FILE.tga         base map for tersetbasemap (default: beside the heightmap)\n"
    "  --colors FILE              colour the base map by this ramp (gdaldem color-relief\n"
    "                             text: metres R G B per line, nv for nodata)\n"
    "  --drape IMAGE              warp this georeferenced RGB image onto the map as its base map\n"
    "  --look data|natural        the base map's colours: a tint by height shaded from the\n"
    "                             north-west (data, the default), or forest, meadow, rock and\n"
    "                             snow as on the generated maps (natural)\n"
    "  --water FILE               water from this mask raster or these polygons, for data\n"
    "                             without flat lakes (each at its lowest shore)\n"
    "  --basemap-size S           its texels per side (default: N, kept within 512 .. 4096)\n"
    "  --preview FILE.png         also write a small shaded picture, north up\n"
    "  --track FILE               the start script loads this GPX, KML/KMZ or GeoJSON file of\n"
    "                             tracks and places onto the map (terloadtrack); repeatable\n"
    "  --overwrite                replace outputs that exist (never an input)\n"
    "  --print-names              only print the names of the files the run would write,\n"
    "                             each ended by a NUL byte (for scripts), and stop\n"
    "  --no-progress              no progress bar on standard error\n"
    "  --                         what follows is the input, even when it starts with -\n"
    "  -h, --help                 this text\n";

namespace {

// Accepts the text only when strtod consumes it to the last character, so "12m" and "3 " fail
// while " 3", "1e3" and "0x10" pass. On failure value may already have been overwritten.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The isfinite test is needed because strtod reads "inf" and "nan" as valid numbers without
    // setting errno.
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

// Goes through parseNumber, so "1e3" gives 1000 and "512.0" gives 512, while "2.5" fails the floor
// test. The bound of 1e9 comes before the cast, since converting a double outside the range of int
// is undefined. value keeps its old content on failure.
bool parseInt(const std::string& text, int& value) {
    double v;
    if (!parseNumber(text, v) || v != std::floor(v) || std::fabs(v) > 1e9) return false;
    value = int(v);
    return true;
}

// Reads exactly four numbers separated by commas. Entries before a bad one have already been
// written to out when it returns false.
bool parseList(const std::string& text, double out[4]) {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        // The first three numbers must be followed by a comma and the fourth must not. "1,2,3"
        // fails at i = 2, where no comma is left, and "1,2,3,4,5" fails at i = 3, where one still
        // follows.
        if ((i < 3) != (comma != std::string::npos)) return false;
        if (!parseNumber(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), out[i]))
            return false;
        // After the fourth number comma is npos and this wraps to 0, which does no harm because
        // the loop ends there.
        start = comma + 1;
    }
    return true;
}

// A name written into the start script must stay one name on one line: a
// line break in it would start a command of its own.
bool hasControlCharacter(const std::string& name) {
    // The cast matters where char is signed: the bytes of a UTF-8 name from 0x80 up would be
    // negative there, and every accented letter would count as a control character.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

// Expects the arguments without the program's name, since element 0 is already treated as an
// option or input. Returns true when the options are usable or help was asked for, so the caller
// has to look at help first; on false, error says why.
bool parseArgs(const std::vector<std::string>& args, ImportOptions& o, bool& help, std::string& error) {
    help = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and moves i past it, so that the loop
        // does not read it again as an input. The value may itself start with a dash: "--out
        // --fit" names a file "--fit". The reference a was bound before i moves, so it still names
        // the option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        double list[4];
        // The order of these tests counts: empty() guards a[0], and a lone "-" is taken as an
        // input name rather than an unknown option.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            // The input; after "--" also one whose name starts with "-".
            // Several are mosaicked.
            if (o.input.empty()) o.input = a;
            else o.moreInputs.push_back(a);
        } else if (a == "--") {
            // Only the first "--" gets here; a second one is caught by the branch above and
            // becomes an input name.
            optionsEnded = true;
        } else if (a == "-h" || a == "--help") {
            help = true;
            // Leaves at once, so later arguments are not read and the checks after the loop are
            // skipped: "--help" works without an input. A mistake earlier on the line is still
            // reported instead.
            return true;
        } else if (a == "-o" || a == "--out") {
            // Given twice, the later value replaces the earlier one, as with the other options
            // that store a single value.
            if (!value(o.output)) return false;
        } else if (a == "--raw") {
            if (!value(o.rawInput)) return false;
        } else if (a == "--basemap") {
            if (!value(o.baseMap)) return false;
        } else if (a == "--preview") {
            if (!value(o.preview)) return false;
        } else if (a == "--colors") {
            if (!value(o.colours)) return false;
        } else if (a == "--drape") {
            if (!value(o.drape)) return false;
        } else if (a == "--water") {
            if (!value(o.water)) return false;
        } else if (a == "--track") {
            if (!value(v)) return false;
            if (hasControlCharacter(v)) {
                error = "--track names a file with a control character (a line break, a tab, ...) in its name; the "
                        "start script names it on one line, so give a name without one";
                return false;
            }
            // Appends, so each further --track adds a file and the order of the command line is
            // kept.
            o.tracks.push_back(v);
        } else if (a == "--z-scale") {
            if (!value(v)) return false;
            // The number is parsed straight into the options, so a rejected value stays there
            // after the error return.
            if (!parseNumber(v, o.read.zScale) || !(o.read.zScale > 0)) {
                error = "--z-scale needs metres per stored unit above 0, not '" + v + "'";
                return false;
            }
        } else if (a == "--size") {
            if (!value(v)) return false;
            if (!parseInt(v, o.read.size) || o.read.size <= 0) {
                error = "--size needs a power of two from 2 to 32768, not '" + v + "'";
                return false;
            }
        } else if (a == "--basemap-size") {
            if (!value(v)) return false;
            if (!parseInt(v, o.baseMapSize) || o.baseMapSize < 1 || o.baseMapSize > 16384) {
                error = "--basemap-size needs a number of texels from 1 to 16384, not '" + v + "'";
                return false;
            }
        } else if (a == "--band") {
            if (!value(v)) return false;
            if (!parseInt(v, o.read.band) || o.read.band < 1) {
                error = "--band needs a band number from 1, not '" + v + "'";
                return false;
            }
        } else if (a == "--crop") {
            if (!value(v)) return false;
            if (!parseList(v, list)) {
                error = "--crop needs X,Y,W,H in pixels, not '" + v + "'";
                return false;
            }
            // The four numbers stay doubles and keep the order in which they were typed.
            o.read.crop = PixelWindow{list[0], list[1], list[2], list[3]};
        } else if (a == "--bounds") {
            if (!value(v)) return false;
            if (!parseList(v, list)) {
                error = "--bounds needs MINX,MINY,MAXX,MAXY, not '" + v + "'";
                return false;
            }
            o.read.bounds = CoordBounds{list[0], list[1], list[2], list[3]};
        } else if (a == "--exaggerate") {
            if (!value(v)) return false;
            if (!parseNumber(v, o.heights.exaggerate) || !(o.heights.exaggerate > 0)) {
                error = "--exaggerate needs a factor above 0, not '" + v + "'";
                return false;
            }
            // Remembers that the option was typed, which the factor alone cannot show:
            // "--exaggerate 1" also has to clash with --fit.
            o.exaggerateGiven = true;
        } else if (a == "--pixel-size") {
            if (!value(v)) return false;
            if (!parseNumber(v, o.read.pixelSizeMetres) || !(o.read.pixelSizeMetres > 0)) {
                error = "--pixel-size needs metres above 0, not '" + v + "'";
                return false;
            }
        } else if (a == "--look") {
            if (!value(v)) return false;
            if (v == "data") o.look = Look::Data;
            else if (v == "natural") o.look = Look::Natural;
            else {
                error = "--look needs data or natural, not '" + v + "'";
                return false;
            }
            // Set even for "--look data", the default, so that an explicit choice can be told from
            // none when --colors is given too.
            o.lookGiven = true;
        } else if (a == "--voids") {
            if (!value(v)) return false;
            if (v == "sea") o.read.voids = VoidChoice::Sea;
            else if (v == "fill") o.read.voids = VoidChoice::Fill;
            else {
                error = "--voids needs sea or fill, not '" + v + "'";
                return false;
            }
        } else if (a == "--fit") {
            o.heights.fit = true;
        } else if (a == "--sea-level" || a == "--lowest-at-zero") {
            SeaLevelChoice choice = a == "--sea-level" ? SeaLevelChoice::SeaLevel : SeaLevelChoice::LowestAtZero;
            // Automatic stands for neither flag seen yet. Repeating the same flag passes; the
            // opposite one fails, whichever came first.
            if (o.seaLevel != SeaLevelChoice::Automatic && o.seaLevel != choice) {
                error = "--sea-level and --lowest-at-zero both say where 0 m goes; give one of them";
                return false;
            }
            o.seaLevel = choice;
        } else if (a == "--skip-bad-inputs") {
            o.read.skipBadInputs = true;
        } else if (a == "--overwrite") {
            o.overwrite = true;
        } else if (a == "--no-progress") {
            o.showProgress = false;
        } else if (a == "--print-names") {
            o.printNames = true;
        } else {
            // Names are compared whole, so "--size=512" and a negative number standing alone end
            // up here too.
            error = "unknown option " + a;
            return false;
        }
    }
    if (o.read.crop && o.read.bounds) {
        error = "--crop and --bounds both choose the window; give one of them";
        return false;
    }
    if (o.heights.fit && o.exaggerateGiven) {
        error = "--fit chooses the vertical scale itself; it does not go with --exaggerate";
        return false;
    }
    // Pairs each option with a pointer to its stored name, so the message can say which one is at
    // fault. An option not given holds an empty name and passes. Standing before the --raw branch,
    // the check covers both kinds of run.
    const std::pair<const char*, const std::string*> scriptNames[] = {
        {"--out", &o.output}, {"--basemap", &o.baseMap}, {"--raw", &o.rawInput}};
    for (const auto& [option, name] : scriptNames)
        if (hasControlCharacter(*name)) {
            error = std::string(option) +
                    " names a file with a control character (a line break, a tab, ...) in its name; the start "
                    "script names it on one line, so give a name without one";
            return false;
        }
    if (!o.colours.empty() && o.lookGiven) {
        error = "--colors and --look both choose the base map's colours; give one of them";
        return false;
    }
    if (!o.colours.empty() && !o.drape.empty()) {
        error = "--colors and --drape both make the base map; give one of them";
        return false;
    }
    // With --raw there is no georeferenced raster, so options that depend on one are refused, as
    // is an input beside it.
    if (!o.rawInput.empty()) {
        if (!o.drape.empty()) {
            error = "--drape needs the georeferenced raster the map came from, not --raw";
            return false;
        }
        if (!o.water.empty()) {
            error = "--water needs the georeferenced raster the map came from, not --raw";
            return false;
        }
        if (!o.input.empty() || !o.moreInputs.empty()) {
            error = "give either an elevation raster or --raw FILE, not both";
            return false;
        }
        // Either output is enough; only when both are absent would the run have nothing to make.
        if (o.baseMap.empty() && o.preview.empty()) {
            error = "--raw FILE makes a base map: give --basemap FILE.tga and/or --preview FILE.png";
            return false;
        }
        // Has to return here, because a valid --raw run has no input and would fail the next test.
        return true;
    }
    if (o.input.empty()) {
        error = "no input raster given";
        return false;
    }
    return true;
}

}  // namespace vimport
