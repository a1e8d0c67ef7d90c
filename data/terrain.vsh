!!ARBvp1.0
# Terrain vertex. The patch-local grid position and the sample's height make
# the world position (in samples, before the view's centring translation);
# the base and blend maps span the whole map, the detail texture repeats
# eight times across a patch; the fragment program fogs by the distance.
#   attrib[0]  grid position (x, z) inside the patch
#   attrib[1]  height in world units
#   local[0]   the patch's first corner (x, 0, z, 0)
#   local[1]   (1 / N, 8 / P, 10 / far^2, 1)
ATTRIB grid = vertex.attrib[0];
ATTRIB height = vertex.attrib[1];
PARAM corner = program.local[0];
PARAM scales = program.local[1];
PARAM mvp[4] = { state.matrix.mvp };
PARAM modelview[4] = { state.matrix.modelview };
PARAM tiny = { 0.000001, 0, 0, 0 };
TEMP world, eye, dist;

ADD world.xz, grid.xxyy, corner;
MOV world.y, height.x;
MOV world.w, scales.w;
DP4 result.position.x, mvp[0], world;
DP4 result.position.y, mvp[1], world;
DP4 result.position.z, mvp[2], world;
DP4 result.position.w, mvp[3], world;

# The wireframe draws without a fragment program, in the current colour.
MOV result.color, vertex.color;
MUL result.texcoord[0].xy, world.xzzw, scales.x;
MUL result.texcoord[1].xy, grid, scales.y;

# x: distance to the eye; y: the same scaled so that the far plane lies at
# sqrt(10), for the fade that hides the far plane's cut.
DP4 eye.x, modelview[0], world;
DP4 eye.y, modelview[1], world;
DP4 eye.z, modelview[2], world;
DP3 dist.x, eye, eye;
ADD dist.x, dist.x, tiny.x;
RSQ dist.y, dist.x;
MUL dist.x, dist.x, dist.y;
RSQ dist.z, scales.z;
RCP dist.z, dist.z;
MUL dist.y, dist.x, dist.z;
MOV dist.zw, tiny.yyyy;
MOV result.texcoord[2], dist;
END
