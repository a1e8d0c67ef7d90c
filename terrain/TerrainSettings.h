#pragma once
// What the application decides for the terrain, handed down to it: the
// storage switches read from config.cfg's [TERRAIN] section at start-up and
// the view switches the console's commands flip. The terrain reads them
// through a reference, so a change shows at the next build or frame.
// The storage fields are off (0) unless set, as an absent configuration key
// is; the view switches hold what the viewer starts with.

struct TerrainSettings {
    // Storage, used from the next map build on.
    bool useBufferObjects = false;   // "UseVBO": vertex and index data in GL buffer objects
    bool unalignedBuffers = false;   // "UnalignedVBO": the compact layout even in buffer objects
    int chunkSize = 0;               // "VboChunk": samples per height chunk side (0 = the default, 512)
    // View, read every frame.
    bool wireframeAsLines = false;   // "WireframeAsLines": the wireframe drawn as GL_LINES
    bool wireframe = false;
    bool drawQuadTree = false;
    bool drawBoundingBoxes = false;
    // The small box standing on the ground at (30, 270), a fixed landmark
    // for the default maps; start scripts of imported maps switch it off.
    bool drawMarkerBox = true;
};
