!!ARBvp1.0
# Water vertex. The normal map repeats at two scales across the plane; the
# fragment program gets the vector from the eye, the fog's far scale and the
# side of the surface the eye is on.
#   texcoord[0]  0 .. 1 across the plane     local[0]  eye position (x, y, z, 1)
#                                            local[1]  x: the water plane's height,
#                                                      y: the far distance
ATTRIB position = vertex.position;
ATTRIB planeCoord = vertex.texcoord[0];
PARAM eye = program.local[0];
PARAM waterLevel = program.local[1];
PARAM mvp[4] = { state.matrix.mvp };
PARAM tiles = { 700, 700, 310, -310 };
PARAM k = { 0, 1.0, 3.162278, 0 };
PARAM surface = { 0, -2.0, 1.0, 0 };
TEMP view, far;

DP4 result.position.x, mvp[0], position;
DP4 result.position.y, mvp[1], position;
DP4 result.position.z, mvp[2], position;
DP4 result.position.w, mvp[3], position;
MUL result.texcoord[0].xy, planeCoord, tiles.xyxy;
MUL result.texcoord[1].xy, planeCoord.yxxy, tiles.zwzw;

SUB view, position, eye;
MOV view.w, k.w;
MOV result.texcoord[2], view;

# The fog's distance is taken per fragment from the interpolated vector:
# across a quad this large, a distance interpolated between the corners
# would be thousands of units off. Handed on here is only sqrt(10) / far.
RCP far.x, waterLevel.y;
MUL far.y, far.x, k.z;
MOV far.xw, k.w;

# Seen from below the surface the normals face the other way: z is the sign
# the fragment program turns them by, the same for every fragment.
SLT far.z, eye.y, waterLevel.x;
MAD far.z, far.z, surface.y, surface.z;
MOV result.texcoord[3], far;
END
