#pragma once
// How far the levels a frame draws put the ground from where level 0 would
// put it, as the camera sees it: every sample of every visible patch at its
// true height against the surface its block list and stitching strips draw
// at the same place, both projected into the window. The measure the pixel
// bound promises to keep, checked on the processor for the benchmark and
// the tests.
class Terrain;
struct TerrainPatch;

// The largest distance in pixels, over the samples of the terrain's visible
// patches (visibleList, at their levels and with their neighbours' stitching)
// whose true position lies inside the view, between that position and the
// drawn surface's point above or below it. The heights are those the vertex
// data hold (whole world units in the compact layout), stood up by the map's
// vertical scale and the exaggeration as the vertex program does. 0 without
// a map.
double worstDrawnErrorPixels(const Terrain& terrain);
