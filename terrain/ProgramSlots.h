#pragma once
// The slots the terrain's and the water's GPU programs read, under the names
// the program files give them (data/terrain.vsh, terrain.psh, water.vsh,
// water.psh: "PARAM corner = program.local[0]" is TerrainVertex::Corner).
// A slot moved in a file moves here too; tests/test_program_files.cpp reads
// the files and holds the two sides to each other.
#include "render/GL.h"

namespace TerrainVertex {
// program.local[N]
enum Local : GLuint {
    Corner = 0,       // the patch's first corner (x, 0, z, 0)
    Scales = 1,       // (1 / N, 8 / P, 10 / far^2, 1)
    Mapping = 2,      // the height mapping (a, b, a', b'), terrain/HeightScale.h
    MorphInside = 3,  // level morphing, terrain/LevelMorph.h
    SideWeights = 4,
    SideScales = 5,
};
// vertex.attrib[N]
enum Attrib : GLuint {
    Grid = 0,         // grid position (x, z) inside the patch
    Height = 1,       // stored height (HeightmapFormat::worldHeight of the sample)
    TwiceTarget = 2,  // twice the morph target's height
};
}  // namespace TerrainVertex

namespace TerrainFragment {
// texture[N]
enum Unit : GLuint { BaseUnit = 0, BlendUnit = 1, DetailUnit = 2, MaskUnit = 3 };
// program.local[N]
enum Local : GLuint {
    DetailScale = 0,  // x: how much of the detail's roughening to show
    MaskMapping = 1,  // (a, a, b, b): the data mask's coordinates from the base map's
    MaskSelect = 2,   // (1, 0, 0, 0) or (0, 0, 0, 1): the mask's channel the ground is cut by
};
}  // namespace TerrainFragment

namespace WaterVertex {
// program.local[N]
enum Local : GLuint {
    Eye = 0,         // eye position (x, y, z, 1)
    WaterLevel = 1,  // x: the water plane's world height, y: the far distance
};
}  // namespace WaterVertex

namespace WaterFragment {
// texture[N]; the sky cube map stays bound on unit 0 from the sky pass.
enum Unit : GLuint { SkyUnit = 0, NormalUnit = 1 };
// program.local[0]: the eye, as for the vertex program. water.psh reads it
// from texcoord[2] instead; the slot is kept set for programs that do.
constexpr GLuint Eye = 0;
}  // namespace WaterFragment
