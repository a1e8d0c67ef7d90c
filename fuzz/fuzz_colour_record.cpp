// The colour record a map's VRT keeps for the legend, on any items: the
// input is "key=value" lines, as GDAL hands the metadata domain over. A
// record that reads holds at most the legend's stops, heights finite and in
// order, and reads back the same from the items it is written as.
#include <string>

#include "FuzzSupport.h"
#include "app/MapGuides.h"
#include "base/MapColours.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    MapColours::Items items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) items.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        start = end + 1;
    }
    MapColours::Record record;
    std::string why;
    if (!MapColours::readRecord(items, record, why)) {
        fuzz::require(!why.empty(), "a refusal says why");
        fuzz::require(record.look == MapColours::Look::NotRecorded && record.stops.empty(), "a refusal keeps nothing");
        return 0;
    }
    fuzz::require(record.stops.size() <= size_t(MapColours::kMostStops), "no more stops than a legend reads");
    for (size_t i = 1; i < record.stops.size(); ++i)
        fuzz::require(record.stops[i - 1].metres <= record.stops[i].metres, "stops in order");
    MapColours::Record again;
    fuzz::require(MapColours::readRecord(MapColours::itemsOf(record), again, why), "a record reads back");
    fuzz::require(again.look == record.look && again.stops == record.stops && again.hasWater == record.hasWater,
                  "a record reads back the same");
    const Legend legend = legendOfRecord(record);
    fuzz::require(legend.rows.size() <= size_t(kMostLegendRows) + 1, "the legend's rows fit its panel");
    return 0;
}
