/*
 * Builds the XML text of a VRT from a MapPlacement by appending elements to one string in document
 * order. Strings out of the placement pass through one helper that makes them fit for XML, and
 * doubles through another that keeps their full precision. The optional parts (position, colours,
 * unit, mask) appear only when the placement carries them, while the band that points at the raw
 * heights is written for each map.
 */
#include "Georeference.h"

#include <cstdio>

namespace vimport {

namespace {

// Works character by character in a single pass, so the ampersands it writes are not escaped
// again: a<b becomes a&lt;b. The double quote is included because the result also goes into
// attribute values.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Seventeen significant digits bring any finite double back unchanged when read; 0.1 is written as
// 0.10000000000000001.
std::string exact(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

bool vrtPlacesTheMap(const MapPlacement& p) { return p.placed && !p.srsWkt.empty(); }

std::string placementVrt(const MapPlacement& p) {
    const int side = p.mapSize + 1;
    std::string t = "<VRTDataset rasterXSize=\"" + std::to_string(side) + "\" rasterYSize=\"" + std::to_string(side) +
                    "\">\n";
    if (vrtPlacesTheMap(p)) {
        t += "  <SRS dataAxisToSRSAxisMapping=\"" + escaped(p.axisMapping) + "\">" + escaped(p.srsWkt) + "</SRS>\n";
        t += "  <GeoTransform>";
        for (int i = 0; i < 6; ++i) t += (i ? ", " : "") + exact(p.geoTransform[i]);
        t += "</GeoTransform>\n";
    }
    if (!p.colours.empty()) {
        t += std::string("  <Metadata domain=\"") + MapColours::kDomain + "\">\n";
        for (const auto& [key, value] : p.colours)
            t += "    <MDI key=\"" + escaped(key) + "\">" + escaped(value) + "</MDI>\n";
        t += "  </Metadata>\n";
    }
    t += "  <VRTRasterBand dataType=\"UInt16\" band=\"1\" subClass=\"VRTRawRasterBand\">\n";
    if (p.metres) t += "    <UnitType>m</UnitType>\n";
    t += "    <Offset>" + exact(p.offset) + "</Offset>\n";
    t += "    <Scale>" + exact(p.scale) + "</Scale>\n";
    t += "    <SourceFilename relativeToVRT=\"1\">" + escaped(p.rawFileName) + "</SourceFilename>\n";
    t += "    <ImageOffset>0</ImageOffset>\n";
    t += "    <PixelOffset>2</PixelOffset>\n";
    // Rows follow each other without padding at two bytes a sample: a map of size 4 has 5 samples
    // a row and a line offset of 10.
    t += "    <LineOffset>" + std::to_string(2 * side) + "</LineOffset>\n";
    t += "    <ByteOrder>LSB</ByteOrder>\n";
    t += "  </VRTRasterBand>\n";
    if (!p.maskFileName.empty()) {
        // GDAL's per-dataset mask: warping, translating and QGIS leave out
        // what is not data.
        t += "  <MaskBand>\n";
        t += "    <VRTRasterBand dataType=\"Byte\" subClass=\"VRTRawRasterBand\">\n";
        t += "      <SourceFilename relativeToVRT=\"1\">" + escaped(p.maskFileName) + "</SourceFilename>\n";
        t += "      <ImageOffset>0</ImageOffset>\n";
        t += "      <PixelOffset>1</PixelOffset>\n";
        t += "      <LineOffset>" + std::to_string(side) + "</LineOffset>\n";
        t += "    </VRTRasterBand>\n";
        t += "  </MaskBand>\n";
    }
    t += "</VRTDataset>\n";
    return t;
}

}  // namespace vimport
