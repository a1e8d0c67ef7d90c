#pragma once
// The map's guides in the 2D overlay: a scale bar (bottom left) whose
// length is a round distance on the ground at the screen's centre, a
// compass (top right) whose needle points north on the ground, and the
// legend of the base map's colours (right, under the compass). Each is on
// over a map placed on the Earth and off over others until drawscale,
// drawcompass or drawlegend switches it; from then on it stays as chosen.
#include "app/MapGuides.h"

enum class MapGuide { Scale, Compass, Legend };

// Whether the guide is drawn over the loaded map.
bool guideShown(MapGuide guide);
// A command's choice, kept from then on.
void chooseGuide(MapGuide guide, bool on);
// Back to following the map (the tests' start).
void forgetGuideChoices();

// Drawn between begin2D and end2D, after the position line. Allocates
// nothing in a frame unless the map changed.
void drawMapGuides();

// Where the last frame put each guide, in window pixels from the top left
// (the legend's swatches in overlay units as well), for the tests.
struct GuideLayout {
    bool scaleDrawn = false;
    ScaleBar bar;
    float barLeft = 0, barTop = 0, barBottom = 0;  // pixels
    bool compassDrawn = false;
    CompassNeedle needle;
    float compassX = 0, compassY = 0, compassRadius = 0;  // pixels
    bool legendDrawn = false;
    const Legend* legend = nullptr;  // as currentLegend()
    struct Swatch {
        float x = 0, y = 0;  // its centre, overlay units
    };
    std::vector<Swatch> swatches;  // one per legend row
};
const GuideLayout& lastGuideLayout();
// The legend over the loaded map as the overlay draws it (remade when the
// map changes).
const Legend& currentLegend();
