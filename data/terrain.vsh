!!ARBvp1.0
# Terrain vertex. The patch-local grid position and the sample's height make
# the world position (in samples, before the view's centring translation);
# the base and blend maps span the whole map, the detail texture repeats
# eight times across a patch. The fog factor is worked out here: it varies
# smoothly with the distance, which the rasteriser interpolates across the
# triangle anyway, so per pixel it would cost a dozen instructions for a
# change of well under one colour step.
#   attrib[0]  grid position (x, z) inside the patch
#   attrib[1]  stored height (sample / 512), before the mapping below
#   local[0]   the patch's first corner (x, 0, z, 0)
#   local[1]   (1 / N, 8 / P, 10 / far^2, 1)
#   local[2]   the height mapping (a, b, a', b'), terrain/HeightScale.h
#   attrib[2], local[3 .. 5]  level morphing, below
ATTRIB grid = vertex.attrib[0];
ATTRIB height = vertex.attrib[1];
PARAM corner = program.local[0];
PARAM scales = program.local[1];
PARAM mapping = program.local[2];
PARAM mvp[4] = { state.matrix.mvp };
PARAM modelview[4] = { state.matrix.modelview };
PARAM fogParams = state.fog.params;
PARAM tiny = { 0.000001, 0, 0, 0 };
PARAM k = { -1.442695, -0.25, 2.5, 1.0 };
TEMP world, eye, dist, fog, lift;

ADD world.xz, grid.xxyy, corner;

# Level morphing: the height slides toward the next coarser level's surface,
# h + weight * (twice the target - 2 h), weight = morph * frac(key) (frac is
# 0 or 1/2 on the vertices drawn). Vertices on a side take the side's weight
# (shared with the neighbour), the others the patch's. All weights 0 leave h
# exactly. The result, morph.x, is the stored height the mapping below
# stands up. What the inputs are: terrain/LevelMorph.h.
#   attrib[2]  twice the target height
#   local[3]   (a, b, morph, P - 0.5): inside key a x + b z
#   local[4]   side weights (right, bottom, left, top)
#   local[5]   side key scales (the key is z on right and left, x on bottom and top)
ATTRIB twiceTarget = vertex.attrib[2];
PARAM morphInside = program.local[3];
PARAM sideWeights = program.local[4];
PARAM sideScales = program.local[5];
PARAM morphConst = { 0.5, -2, 1, 0 };
TEMP side, sideKey, morph;
# side = (on right, on bottom, on left, on top)
SLT side.xy, morphInside.w, grid.xyxx;
SLT side.zw, grid.xxxy, morphConst.x;
# morph.x = the side's weight, morph.y = on a side at all
MUL sideKey, grid.yxyx, sideScales;
FRC sideKey, sideKey;
MUL sideKey, sideKey, sideWeights;
DP4 morph.x, side, sideKey;
DP4 morph.y, side, morphConst.zzzz;
MIN morph.y, morph.y, morphConst.z;
# morph.z = the patch's weight; morph.w = the one that applies
MUL morph.z, grid.x, morphInside.x;
MAD morph.z, grid.y, morphInside.y, morph.z;
FRC morph.z, morph.z;
MUL morph.z, morph.z, morphInside.z;
MAD morph.w, -morph.z, morph.y, morph.z;
ADD morph.w, morph.w, morph.x;
MAD sideKey.x, height.x, morphConst.y, twiceTarget.x;
MAD morph.x, morph.w, sideKey.x, height.x;

# The map's vertical scale and the exaggeration stand the height up about the
# water plane: y = min(h a + b, h a' + b'), the second line steeper below the
# water when the exaggeration is under 1. At a = 1, b = 0 this is h exactly.
MAD lift.x, morph.x, mapping.x, mapping.y;
MAD lift.y, morph.x, mapping.z, mapping.w;
MIN world.y, lift.x, lift.y;
MOV world.w, scales.w;
DP4 result.position.x, mvp[0], world;
DP4 result.position.y, mvp[1], world;
DP4 result.position.z, mvp[2], world;
DP4 result.position.w, mvp[3], world;

# The wireframe draws without a fragment program, in the current colour.
# The map and detail coordinates share one texture coordinate set and the fog
# factor takes a second: the rasteriser sets up and interpolates every set
# the fragment program reads, once per triangle and once per pixel.
MOV result.color, vertex.color;
MUL result.texcoord[0].xy, world.xzzw, scales.x;
MUL result.texcoord[0].zw, grid.xxxy, scales.y;

# The distance to the eye.
DP4 eye.x, modelview[0], world;
DP4 eye.y, modelview[1], world;
DP4 eye.z, modelview[2], world;
DP3 dist.x, eye, eye;
ADD dist.x, dist.x, tiny.x;
RSQ dist.y, dist.x;
MUL dist.x, dist.x, dist.y;

# fog = exp(-(density * distance)^2) * clamp(2.5 - 0.25 * 10 * (distance / far)^2):
# exponential-squared fog with the GL fog density, times a fade over the last
# stretch before the far plane so the land melts into the horizon instead of
# being cut off.
MUL fog.x, dist.x, fogParams.x;
MUL fog.x, fog.x, fog.x;
MUL fog.x, fog.x, k.x;
EX2 fog.x, fog.x;
MUL fog.y, dist.x, dist.x;
MUL fog.y, fog.y, scales.z;
MAD fog.y, fog.y, k.y, k.z;
MAX fog.y, fog.y, tiny.y;
MIN fog.y, fog.y, k.w;
MUL fog.x, fog.x, fog.y;
MOV fog.yzw, tiny.yyyy;
MOV result.texcoord[1], fog;
END
