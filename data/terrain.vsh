!!ARBvp1.0
# Terrain vertex. The patch-local grid position and the sample's height make
# the world position (in samples, before the view's centring translation);
# the base and blend maps span the whole map, the detail texture repeats
# eight times across a patch. The fog factor is worked out here: it varies
# smoothly with the distance, which the rasteriser interpolates across the
# triangle anyway, so per pixel it would cost a dozen instructions for a
# change of well under one colour step.
#   attrib[0]  grid position (x, z) inside the patch
#   attrib[1]  height in world units
#   local[0]   the patch's first corner (x, 0, z, 0)
#   local[1]   (1 / N, 8 / P, 10 / far^2, 1)
#   local[2]   the height mapping (a, b, a', b'), terrain/HeightScale.h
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
# The map's vertical scale and the exaggeration stand the height up about the
# water plane: y = min(h a + b, h a' + b'), the second line steeper below the
# water when the exaggeration is under 1. At a = 1, b = 0 this is h exactly.
MAD lift.x, height.x, mapping.x, mapping.y;
MAD lift.y, height.x, mapping.z, mapping.w;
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
