!!ARBvp1.0
# Water vertex. The normal map repeats at two scales across the plane; the
# fragment program gets the direction from the eye and the fog distances.
#   texcoord[0]  0 .. 1 across the plane     local[0]  eye position (x, y, z, 1)
ATTRIB position = vertex.position;
ATTRIB planeCoord = vertex.texcoord[0];
PARAM eye = program.local[0];
PARAM mvp[4] = { state.matrix.mvp };
PARAM projection[4] = { state.matrix.projection };
PARAM tiles = { 700, 700, 310, -310 };
PARAM k = { 0.000001, 1.0, 3.162278, 0 };
TEMP view, dist, far;

DP4 result.position.x, mvp[0], position;
DP4 result.position.y, mvp[1], position;
DP4 result.position.z, mvp[2], position;
DP4 result.position.w, mvp[3], position;
MUL result.texcoord[0].xy, planeCoord, tiles.xyxy;
MUL result.texcoord[1].xy, planeCoord.yxxy, tiles.zwzw;

SUB view, position, eye;
MOV view.w, k.w;
MOV result.texcoord[2], view;

# The far distance from the projection: with row 2 = (0, 0, A, B),
# far = -B / (A - 1). dist.y puts the far plane at sqrt(10) as for the land.
DP3 dist.x, view, view;
ADD dist.x, dist.x, k.x;
RSQ dist.y, dist.x;
MUL dist.x, dist.x, dist.y;
SUB far.x, projection[2].z, k.y;
RCP far.x, far.x;
MUL far.x, far.x, -projection[2].w;
RCP far.x, far.x;
MUL dist.y, dist.x, far.x;
MUL dist.y, dist.y, k.z;
MOV dist.zw, k.w;
MOV result.texcoord[3], dist;
END
