/*
 * Works out what a raster's pixels measure in metres, how its stored values become metres, and
 * which part of it the map covers. Window selection drives the ground measurement: it measures the
 * whole raster first to get the geotransform, turns the request into pixels, then measures again
 * at the chosen window, because the width of a degree depends on latitude. Findings that do not
 * stop the import are collected as notes, while a request that cannot be met returns false with an
 * error text.
 */
#include "GroundScale.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cctype>
#include <cmath>
#include <cstdio>

namespace vimport {

namespace {

// Every conversion in the format must take a double. Arguments it does not use are ignored, so
// shorter formats can leave out the trailing ones.
std::string fmt(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

bool lowerEquals(std::string a, const char* b) {
    for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a == b;
}

}  // namespace

GroundScale groundScale(GDALDataset& dataset, const PixelWindow& window, double pixelSizeMetres) {
    GroundScale g;
    g.hasGeoTransform = dataset.GetGeoTransform(g.geoTransform) == CE_None;
    const double* gt = g.geoTransform;
    // Set before the pixel size override returns, so a raster with coordinates keeps its
    // orientation even when its size is given by hand.
    if (g.hasGeoTransform) {
        g.rowsRunNorth = gt[5] > 0;
        g.columnsRunWest = gt[1] < 0;
    }
    if (pixelSizeMetres > 0) {
        g.known = true;
        g.pixelWidth = g.pixelHeight = pixelSizeMetres;
        return g;
    }
    if (!g.hasGeoTransform) {
        g.notes.push_back("no georeferencing: the pixel size is unknown, so heights are fitted to the full range "
                          "(give --pixel-size METRES for true proportions)");
        return g;
    }
    // One column moves the position by (gt[1], gt[4]) and one row by (gt[2], gt[5]); the lengths
    // of these steps also hold for rotated rasters.
    double across = std::hypot(gt[1], gt[4]), down = std::hypot(gt[2], gt[5]);
    const OGRSpatialReference* srs = dataset.GetSpatialRef();
    g.known = true;
    if (srs && srs->IsGeographic()) {
        double radiansPerUnit = srs->GetAngularUnits(nullptr);
        double radius = srs->GetSemiMajor(nullptr);
        double cx = window.x + window.width / 2, cy = window.y + window.height / 2;
        double lat = (gt[3] + cx * gt[4] + cy * gt[5]) * radiansPerUnit;
        // Meridians converge toward the poles, so only the width shrinks with the cosine. With a
        // radius of 6378137 m, a pixel of 0.001 degrees is about 111.3 m high everywhere but 55.7
        // m wide at latitude 60.
        g.pixelWidth = across * radiansPerUnit * radius * std::cos(lat);
        g.pixelHeight = down * radiansPerUnit * radius;
        g.notes.push_back(fmt("geographic coordinates: pixels of %.6g x %.6g degrees measure %.2f x %.2f m",
                              across * radiansPerUnit * 180 / M_PI, down * radiansPerUnit * 180 / M_PI, g.pixelWidth,
                              g.pixelHeight) +
                          fmt(" at the window's mid latitude %.3f", lat * 180 / M_PI));
    } else if (srs) {
        double metresPerUnit = srs->GetLinearUnits(nullptr);
        g.pixelWidth = across * metresPerUnit;
        g.pixelHeight = down * metresPerUnit;
    } else {
        g.pixelWidth = across;
        g.pixelHeight = down;
        g.notes.push_back("no reference system: coordinates taken as metres (override with --pixel-size METRES)");
    }
    // The negated comparisons also catch NaN. The fallback of 1 x 1 lets the caller still square
    // its window, then in pixels rather than metres.
    if (!(g.pixelWidth > 0) || !(g.pixelHeight > 0) || !std::isfinite(g.pixelWidth) || !std::isfinite(g.pixelHeight)) {
        g.known = false;
        g.pixelWidth = g.pixelHeight = 1;
        g.notes.push_back("the georeferencing gives no usable pixel size: heights are fitted to the full range");
    }
    return g;
}

VerticalScale verticalScale(GDALRasterBand& band) {
    VerticalScale v;
    int has = 0;
    // A file can carry any double here; one that is not a number (or is
    // 0) would turn every height into one and is left out.
    double s = band.GetScale(&has);
    if (has && s != 0 && std::isfinite(s)) v.scale = s;
    double o = band.GetOffset(&has);
    if (has && std::isfinite(o)) v.offset = o;
    std::string unit = band.GetUnitType() ? band.GetUnitType() : "";
    double toMetres = 1;
    if (lowerEquals(unit, "ft") || lowerEquals(unit, "foot") || lowerEquals(unit, "feet") ||
        lowerEquals(unit, "international foot"))
        toMetres = 0.3048;
    else if (lowerEquals(unit, "us-ft") || lowerEquals(unit, "us survey foot"))
        toMetres = 1200.0 / 3937.0;
    // Metres are (stored * scale + offset) * toMetres, so both terms need the factor: scale 0.1
    // and offset 100 in feet become 0.03048 and 30.48.
    if (toMetres != 1) {
        v.scale *= toMetres;
        v.offset *= toMetres;
        v.note = "heights are in " + unit + ", converted to metres";
    }
    return v;
}

namespace {

// Only converts to pixels; whether the result lies inside the raster is checked by the caller.
bool windowFromBounds(const GroundScale& g, const CoordBounds& b, PixelWindow& w, std::string& error) {
    const double* gt = g.geoTransform;
    if (!g.hasGeoTransform) {
        error = "--bounds needs a georeferenced raster; this one has no coordinates (use --crop)";
        return false;
    }
    // The divisions below treat x as depending on the column alone and y on the row alone, which
    // holds only when both cross terms are zero.
    if (gt[2] != 0 || gt[4] != 0) {
        error = "--bounds does not handle rotated rasters (use --crop)";
        return false;
    }
    if (!(b.maxX > b.minX) || !(b.maxY > b.minY)) {
        error = "--bounds MINX,MINY,MAXX,MAXY needs MINX < MAXX and MINY < MAXY";
        return false;
    }
    // With gt[0] = 500000 and gt[1] = 10, x from 500200 to 500700 gives columns 20 to 70. A
    // negative step, usual for y, swaps the two ends, hence the minimum and the absolute
    // difference below.
    double x0 = (b.minX - gt[0]) / gt[1], x1 = (b.maxX - gt[0]) / gt[1];
    double y0 = (b.minY - gt[3]) / gt[5], y1 = (b.maxY - gt[3]) / gt[5];
    w.x = std::min(x0, x1);
    w.y = std::min(y0, y1);
    w.width = std::fabs(x1 - x0);
    w.height = std::fabs(y1 - y0);
    return true;
}

// Gives the corners in the order --bounds takes them. Cross terms can be ignored, since rotated
// rasters were refused before this text is needed.
std::string extentText(const GroundScale& g, int width, int height) {
    const double* gt = g.geoTransform;
    double xa = gt[0], xb = gt[0] + width * gt[1], ya = gt[3], yb = gt[3] + height * gt[5];
    return fmt("%.10g,%.10g,%.10g,%.10g", std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
}

}  // namespace

bool chooseWindow(GDALDataset& dataset, const ReadOptions& options, double pixelSizeMetres, PixelWindow& window,
                  PixelWindow& data, GroundScale& scale, std::string& error) {
    const int width = dataset.GetRasterXSize(), height = dataset.GetRasterYSize();
    window = {0, 0, double(width), double(height)};
    // Needed before the window is known, because the bounds are converted with this geotransform.
    scale = groundScale(dataset, window, pixelSizeMetres);
    if (options.crop) {
        window = *options.crop;
    } else if (options.bounds) {
        if (!windowFromBounds(scale, *options.bounds, window, error)) return false;
    }
    // Tolerance in pixels: bounds lying exactly on the raster's edge may land a hair outside it
    // after the division.
    const double eps = 1e-6;
    if (options.crop || options.bounds) {
        if (!(window.width > 0) || !(window.height > 0) || window.x < -eps || window.y < -eps ||
            window.x + window.width > width + eps || window.y + window.height > height + eps) {
            error = options.crop ? fmt("--crop window %.10g,%.10g,%.10g,%.10g", window.x, window.y, window.width,
                                       window.height) +
                                       " does not lie inside the " + std::to_string(width) + " x " +
                                       std::to_string(height) + " pixel raster"
                                 : "--bounds do not lie inside the raster's extent " +
                                       extentText(scale, width, height);
            return false;
        }
        // Trims what the tolerance let through. The origin comes first, because the remaining
        // width and height are counted from it.
        window.x = std::max(0.0, window.x);
        window.y = std::max(0.0, window.y);
        window.width = std::min(window.width, width - window.x);
        window.height = std::min(window.height, height - window.y);
        // Replaces the whole result, notes included, so the latitude is that of the window and no
        // note appears twice.
        scale = groundScale(dataset, window, pixelSizeMetres);
    }
    if (window.width < 2 - eps || window.height < 2 - eps) {
        error = fmt("the window to read is only %.3g x %.3g pixels; a map needs at least 2 x 2", window.width,
                    window.height);
        return false;
    }
    // The viewer's samples are equally spaced in x and z: the map is the
    // square on the ground around the data, its shorter side widened.
    data = window;
    // Compared in metres, not pixels, since pixels need not be square. For 100 x 60 pixels of 10 m
    // the height grows to 100 rows and y moves up by 20, so a window from row 0 starts at -20. The
    // centre stays put, so the pixel size measured there still holds.
    double groundW = window.width * scale.pixelWidth, groundH = window.height * scale.pixelHeight;
    if (groundH > groundW * (1 + 1e-9)) {
        double w = groundH / scale.pixelWidth;
        window.x -= (w - window.width) / 2;
        window.width = w;
    } else if (groundW > groundH * (1 + 1e-9)) {
        double h = groundW / scale.pixelHeight;
        window.y -= (h - window.height) / 2;
        window.height = h;
    }
    return true;
}

}  // namespace vimport
