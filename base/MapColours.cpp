/*
 * Turns the colouring of a base map into pairs of key and text, and reads such pairs back with
 * each value it uses checked. The two directions share the look texts but spell the keys
 * separately, so a changed key must change in both. Reading fills a local record and hands it over
 * only after the last check, so a caller gets either a complete record or an empty one.
 */
#include "base/MapColours.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace MapColours {

namespace {

const char* lookName(Look look) {
    switch (look) {
        case Look::Tint: return "tint";
        case Look::Ramp: return "ramp";
        case Look::Natural: return "natural";
        case Look::Drape: return "drape";
        case Look::NotRecorded: break;
    }
    return "";
}

std::string colourText(const Stop& s) {
    return std::to_string(s.r) + " " + std::to_string(s.g) + " " + std::to_string(s.b);
}

// When a key occurs twice, the first item wins. The result points into `items` and holds only
// while they stay unchanged.
const std::string* find(const Items& items, const std::string& key) {
    for (const auto& item : items)
        if (item.first == key) return &item.second;
    return nullptr;
}

// Whole numbers 0 .. 255 separated by single spaces, nothing after.
bool readColour(const char*& p, Stop& s) {
    uint8_t* parts[3] = {&s.r, &s.g, &s.b};
    for (uint8_t* part : parts) {
        while (*p == ' ') ++p;
        // strtol itself would skip a tab or accept a sign, so the part must start with a digit:
        // "-0 1 2" is refused here.
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // A number too long for a long comes back from strtol as LONG_MAX, so it fails the range
        // check as well.
        if (end == p || v < 0 || v > 255) return false;
        *part = uint8_t(v);
        p = end;
    }
    while (*p == ' ') ++p;
    return *p == 0;
}

bool readStop(const std::string& text, Stop& s) {
    const char* p = text.c_str();
    char* end = nullptr;
    s.metres = std::strtod(p, &end);
    // A height that runs into other text, as in "12.5m 10 20 30", is refused by the blank demanded
    // after it. strtod also reads "nan" and "inf"; a NaN would slip through the order check in
    // readRecord.
    if (end == p || !std::isfinite(s.metres) || *end != ' ') return false;
    p = end;
    return readColour(p, s);
}

bool readCount(const std::string& text, long long& count) {
    char* end = nullptr;
    count = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && text[0] >= '0' && text[0] <= '9';
}

bool refuse(Record& record, std::string& why, const std::string& reason) {
    record = Record{};
    why = reason;
    return false;
}

}  // namespace

Items itemsOf(const Record& record) {
    Items items;
    if (record.look == Look::NotRecorded) return items;
    items.emplace_back("look", lookName(record.look));
    items.emplace_back("stops", std::to_string(record.stops.size()));
    for (size_t i = 0; i < record.stops.size(); ++i) {
        char metres[40];
        // 17 significant digits let strtod give back exactly the same double.
        std::snprintf(metres, sizeof metres, "%.17g", record.stops[i].metres);
        items.emplace_back("stop" + std::to_string(i + 1), std::string(metres) + " " + colourText(record.stops[i]));
    }
    if (record.hasWater) items.emplace_back("water", colourText(record.water));
    // Written only for a sampled ramp: 64 stops out of 200 entries give "entries" 200, while 0
    // entries leave the item out.
    if (record.entries > (long long)record.stops.size()) items.emplace_back("entries", std::to_string(record.entries));
    return items;
}

bool readRecord(const Items& items, Record& record, std::string& why) {
    record = Record{};
    why.clear();
    const std::string* look = find(items, "look");
    if (!look) return true;
    Record r;
    for (Look l : {Look::Tint, Look::Ramp, Look::Natural, Look::Drape})
        if (*look == lookName(l)) r.look = l;
    if (r.look == Look::NotRecorded) return refuse(record, why, "its look '" + *look + "' is none the viewer knows");
    const std::string* stops = find(items, "stops");
    long long count = 0;
    if (stops && !readCount(*stops, count)) return refuse(record, why, "its stop count '" + *stops + "' is no number");
    // Checked before the loop, so a huge count in the items cannot drive it.
    if (count > kMostStops)
        return refuse(record, why,
                      "it holds " + std::to_string(count) + " stops; a legend has at most " +
                          std::to_string(kMostStops));
    for (long long i = 1; i <= count; ++i) {
        const std::string key = "stop" + std::to_string(i);
        const std::string* text = find(items, key);
        Stop s;
        if (!text) return refuse(record, why, key + " is missing");
        if (!readStop(*text, s)) return refuse(record, why, key + " is not 'METRES R G B' with colours 0 .. 255");
        // Equal heights pass: 100 after 100 is kept, 99 after 100 is refused.
        if (!r.stops.empty() && s.metres < r.stops.back().metres)
            return refuse(record, why, key + " lies below the stop before it");
        r.stops.push_back(s);
    }
    if (const std::string* water = find(items, "water")) {
        const char* p = water->c_str();
        if (!readColour(p, r.water)) return refuse(record, why, "its water colour is not 'R G B' with 0 .. 255");
        r.hasWater = true;
    }
    if (const std::string* entries = find(items, "entries")) {
        if (!readCount(*entries, r.entries)) return refuse(record, why, "its entry count is no number");
    }
    record = std::move(r);
    return true;
}

}  // namespace MapColours
