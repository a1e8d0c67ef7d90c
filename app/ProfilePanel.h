#pragma once
// The elevation profile's panel in the 2D overlay: height against distance
// with labelled axes, the ascent and descent, and a cursor marker that
// follows the mouse over the plot; its text forms (the console's summary,
// the CSV file) and its picture.
#include <string>
#include <vector>

#include "app/MeasureState.h"

// Where the panel and its plot stand, in overlay units (0..100, origin at
// the top left).
struct PanelRect {
    float left, top, right, bottom;
};
PanelRect profilePanelRect();
PanelRect profilePlotRect();

// Tick values for an axis from `low` to `high`: steps of 1, 2 or 5 times a
// power of ten, at most `most` of them, inside the range.
std::vector<double> axisTicks(double low, double high, int most);

// "Profile of NAME: ..." (no line end).
std::string profileSummary(const ProfileView& view);
// The profile as CSV: a header line, then distance, lat, lon, height per
// point (x and z for lat and lon on a map without a place).
std::string profileCsv(const GroundProfile& profile);

// The profile point under the mouse while the cursor is free over the
// plot, else the one marked before (-1 for none).
int profileCursorIndex(const ProfileView& view);

void drawProfilePanel(ProfileView& view);
// The panel as drawn in the current frame, to `path` as PNG (never over a
// file that exists).
bool saveProfilePanel(const std::string& path, std::string& error);
