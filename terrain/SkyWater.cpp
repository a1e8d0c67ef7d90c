// The sky and the water plane around the terrain.
#include "terrain/SkyWater.h"

#include <algorithm>
#include <cmath>

#include "base/HeightmapFormat.h"
#include "camera/Camera.h"
#include "render/DepthSetup.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "terrain/LoadedMap.h"
#include "terrain/ProgramSlots.h"

int drawSky(const Camera& camera, GLuint skyTexture) {
    glEnable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, skyTexture);
    // Every sky fragment lands on the far plane (depth 1, or 0 with reversed
    // depth), where the cleared depth buffer still is wherever no ground was
    // drawn: it passes there and nowhere else. Ground can reach the far
    // plane's depth only within one depth step of it, where its fog has
    // already faded it into the horizon. Only the depth range moves the
    // quad: it keeps its place halfway out, so it still fills the view
    // exactly with the same texture coordinates. It writes no depth, so the
    // water is tested against the ground alone.
    const float farDepth = DepthSetup::FarDepth();
    glDepthFunc(DepthSetup::NearerOrEqualFunc());
    glDepthRange(farDepth, farDepth);
    glDepthMask(GL_FALSE);
    // The texture modulates the current colour, which the overlays of the
    // previous frame left at whatever they drew last.
    RenderState::SetColor(1, 1, 1, 1);

    // Multiplying the view by the camera frame gives camera space: x right,
    // y up, z forward.
    glPushMatrix();
    glMultMatrixf(camera.matrix);
    // The texture matrix turns the view direction into a world direction.
    // It is the camera frame without its position, and the coordinates carry
    // q = 1: drivers that project cube-map coordinates by q (Mesa does) would
    // divide by zero with the frame's translation cancelled through q = 0.
    float rotation[16];
    std::copy(camera.matrix, camera.matrix + 12, rotation);
    rotation[12] = rotation[13] = rotation[14] = 0;
    rotation[15] = 1;
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(rotation);

    // The quad fills the view exactly at distance d.
    const float d = (camera.nearDist + camera.farDist) * 0.5f;
    const float sx = camera.tanHalfX * d, sy = camera.tanHalfY * d;
    const float corners[4][2] = {{-sx, sy}, {-sx, -sy}, {sx, -sy}, {sx, sy}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        glTexCoord4f(c[0], c[1], d, 1);
        glVertex3f(c[0], c[1], d);
    }
    glEnd();
    glDepthMask(GL_TRUE);
    glDepthRange(0, 1);
    glDepthFunc(DepthSetup::NearerFunc());

    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    return 6;
}

int drawWater(const Camera& camera, float level, GLuint normalTexture, GLuint vertexProgram, GLuint fragmentProgram) {
    // Without both programs the quad would be an invalid draw; the loaders
    // have already said which file failed.
    if (vertexProgram == 0 || fragmentProgram == 0) return 0;
    RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    MaterialManager::BindTexture(WaterFragment::NormalUnit, normalTexture);
    RenderState::BindFragmentProgram(fragmentProgram);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexProgram);

    const Vector3& eye = camera.position;
    glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, WaterFragment::Eye, eye.x, eye.y, eye.z, 1);
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, WaterVertex::Eye, eye.x, eye.y, eye.z, 1);
    // The far distance is handed on, not read back from the projection,
    // whose entries differ between standard and reversed depth.
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, WaterVertex::WaterLevel, level, camera.farDist, 0, 0);

    // Seen from below the quad shows its back.
    glDisable(GL_CULL_FACE);
    const float e = kWaterHalfExtent, h = level;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-e, h, -e);
    glTexCoord2f(1, 0);
    glVertex3f(e, h, -e);
    glTexCoord2f(1, 1);
    glVertex3f(e, h, e);
    glTexCoord2f(0, 1);
    glVertex3f(-e, h, e);
    glEnd();
    glEnable(GL_CULL_FACE);

    RenderState::DisableBlend();
    return 6;
}

namespace {

// The level a body is drawn at, in samples (terrain/WaterSurface.cpp says
// the same in world units).
double drawnSample(const LoadedMap& map, const WaterBody& body) {
    if (body.isSea()) return double(map.water.sea) * HeightmapFormat::SamplesPerWorldUnit;
    return std::max(body.sample, std::round(body.sample));
}

struct MeshBuilder {
    WaterMesh& mesh;
    float half;
    void corner(float x, float z) {
        const float wx = x - half, wz = z - half;
        mesh.vertices.insert(mesh.vertices.end(), {wx, 0.0f, wz, (wx + kWaterHalfExtent) / (2 * kWaterHalfExtent),
                                                   (wz + kWaterHalfExtent) / (2 * kWaterHalfExtent)});
    }
    void triangle(const float* a, const float* b, const float* c) {
        corner(a[0], a[1]);
        corner(b[0], b[1]);
        corner(c[0], c[1]);
    }
};

// What a cell of the map is to the water's mesh: 0 no water, -1 a shore
// cell (a piece of its own), else the body whose four corners it has (the
// cells of one body side by side along a row are one run).
int cellPiece(const LoadedMap& map, int cx, int cz) {
    if (cx < 0 || cz < 0 || cx >= map.size || cz >= map.size) return 0;
    const int w = map.side();
    const size_t i = size_t(cz) * size_t(w) + size_t(cx);
    const size_t at[4] = {i, i + 1, i + size_t(w), i + size_t(w) + 1};
    bool drawn = true, any = false, same = true;
    for (size_t c : at) {
        drawn = drawn && map.isDrawn(c);
        any = any || map.water.ids[c] != 0;
        same = same && map.water.ids[c] == map.water.ids[at[0]];
    }
    if (!any || !drawn) return 0;
    return same ? int(map.water.ids[at[0]]) : -1;
}

}  // namespace

WaterMesh makeWaterMesh(const LoadedMap& map) {
    WaterMesh mesh;
    const WaterLevels& water = map.water;
    if (water.ids.size() != map.sampleCount() || water.bodies.empty() || !map.heights) return mesh;
    const int w = map.side();
    // Triangles of each body together: its whole cells, then its shore.
    std::vector<std::vector<float>> shore(water.bodies.size());
    WaterMesh scratch;
    MeshBuilder cut{scratch, float(map.size / 2)};
    // A shore cell: every corner drawn, some on water. Its water reaches
    // along each edge from a corner on the water to one that is not at
    // least halfway (the line through those points runs diagonally across
    // the corners, not in steps along the samples; where the ground stands
    // above the level sooner, the depth test hides the rest), and as far as
    // the ground, linear between the two as its triangles run, stays under
    // the level. A cell between two bodies is the lower one's, whose level
    // the other's corners stand above.
    for (int cz = 0; cz < map.size; ++cz)
        for (int cx = 0; cx < map.size; ++cx) {
            const size_t i = size_t(cz) * size_t(w) + size_t(cx);
            const size_t at[4] = {i, i + 1, i + size_t(w) + 1, i + size_t(w)};
            const int px[4] = {cx, cx + 1, cx + 1, cx}, pz[4] = {cz, cz, cz + 1, cz + 1};
            uint16_t body = 0;
            bool whole = true, drawn = true;
            for (size_t c : at) {
                drawn = drawn && map.isDrawn(c);
                const uint16_t id = water.ids[c];
                whole = whole && id != 0 && id == water.ids[at[0]];
                if (id != 0 && (body == 0 || water.bodies[id - 1].sample < water.bodies[body - 1].sample)) body = id;
            }
            if (!drawn || body == 0 || whole) continue;
            const double level = drawnSample(map, water.bodies[body - 1]);
            float polygon[8][2];
            int count = 0;
            for (int k = 0; k < 4; ++k) {
                const int n = (k + 1) % 4;
                const bool wetK = water.ids[at[k]] == body, wetN = water.ids[at[n]] == body;
                if (wetK) polygon[count][0] = float(px[k]), polygon[count][1] = float(pz[k]), ++count;
                if (wetK == wetN) continue;
                // From the wet end, so that the two cells beside the edge
                // cut it at the very same point.
                const int a = wetK ? k : n, b = wetK ? n : k;
                const double hw = map.heights[at[a]], hd = map.heights[at[b]];
                double t = hd > level && hd > hw ? std::max(0.5, (level - hw) / (hd - hw)) : 0.5;
                t = std::min(t, 1.0);
                polygon[count][0] = float(px[a] + (px[b] - px[a]) * t);
                polygon[count][1] = float(pz[a] + (pz[b] - pz[a]) * t);
                ++count;
            }
            if (count < 3) continue;
            scratch.vertices.clear();
            for (int k = 1; k + 1 < count; ++k) cut.triangle(polygon[0], polygon[k], polygon[k + 1]);
            shore[body - 1].insert(shore[body - 1].end(), scratch.vertices.begin(), scratch.vertices.end());
        }

    mesh.bodies.resize(water.bodies.size());
    size_t total = water.rects.size() * 30;
    for (const std::vector<float>& s : shore) total += s.size();
    mesh.vertices.reserve(total);
    MeshBuilder out{mesh, float(map.size / 2)};
    size_t r = 0;
    for (size_t k = 0; k < water.bodies.size(); ++k) {
        WaterMesh::Body& b = mesh.bodies[k];
        b.first = int(mesh.vertices.size() / 5);
        bool any = false;
        auto grow = [&](float x, float z) {
            const float wx = x - out.half, wz = z - out.half;
            if (!any) b.box[0] = b.box[3] = wx, b.box[2] = b.box[5] = wz, any = true;
            b.box[0] = std::min(b.box[0], wx), b.box[3] = std::max(b.box[3], wx);
            b.box[2] = std::min(b.box[2], wz), b.box[5] = std::max(b.box[5], wz);
        };
        for (; r < water.rects.size() && water.rects[r].body == k + 1; ++r) {
            const WaterRect& run = water.rects[r];
            const int cz = run.z0;
            // The run's two sides get a vertex wherever a piece beside them
            // has one: where the row of cells above (below) changes from
            // one piece to another. A corner of one piece in the middle of
            // another's side would leave a crack the rasteriser shows the
            // ground through, sparkling at a distance.
            std::vector<float> top{float(run.x0)}, bottom{float(run.x0)};
            for (int x = run.x0 + 1; x < run.x1; ++x) {
                const int above0 = cellPiece(map, x - 1, cz + 1), above1 = cellPiece(map, x, cz + 1);
                if (above0 != above1 || above0 < 0) top.push_back(float(x));
                const int below0 = cellPiece(map, x - 1, cz - 1), below1 = cellPiece(map, x, cz - 1);
                if (below0 != below1 || below0 < 0) bottom.push_back(float(x));
            }
            top.push_back(float(run.x1));
            bottom.push_back(float(run.x1));
            const float zt = float(cz + 1), zb = float(cz);
            size_t i = 0, j = 0;
            while (i + 1 < top.size() || j + 1 < bottom.size()) {
                const float b[2] = {bottom[j], zb}, t[2] = {top[i], zt};
                if (i + 1 < top.size() && (j + 1 == bottom.size() || top[i + 1] <= bottom[j + 1])) {
                    const float t1[2] = {top[i + 1], zt};
                    out.triangle(b, t, t1);
                    ++i;
                } else {
                    const float b1[2] = {bottom[j + 1], zb};
                    out.triangle(b, t, b1);
                    ++j;
                }
            }
            grow(float(run.x0), zb);
            grow(float(run.x1), zt);
        }
        const std::vector<float>& s = shore[k];
        for (size_t v = 0; v < s.size(); v += 5) grow(s[v] + out.half, s[v + 2] + out.half);
        mesh.vertices.insert(mesh.vertices.end(), s.begin(), s.end());
        b.count = int(mesh.vertices.size() / 5) - b.first;
    }
    return mesh;
}

void pushBehindWater(double share) {
    if (DepthSetup::Reversed())
        glDepthRange(0, 1 - share);
    else
        glDepthRange(share, 1);
}

// The repeats of the normal map's first layer across the plane (water.vsh's
// "tiles").
constexpr float kRippleTiles = 700;

int drawWaterBodies(const Camera& camera, const WaterMesh& mesh, const std::vector<float>& levels,
                    GLuint normalTexture, GLuint vertexProgram, GLuint fragmentProgram,
                    const WaterBottom& bottom) {
    if (vertexProgram == 0 || fragmentProgram == 0 || mesh.vertices.empty()) return 0;
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexProgram);
    glDisable(GL_CULL_FACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    constexpr GLsizei stride = 5 * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, mesh.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, stride, mesh.vertices.data() + 3);
    const Vector3& eye = camera.position;
    auto visible = [&](const WaterMesh::Body& b, float level) {
        float box[6] = {b.box[0], level, b.box[2], b.box[3], level, b.box[5]};
        return b.count > 0 && camera.boxInFrustum(box);
    };
    if (bottom.program && bottom.levels.size() == levels.size() && bottom.mapSize > 0) {
        RenderState::DisableBlend();
        RenderState::BindFragmentProgram(bottom.program);
        MaterialManager::BindTexture(0, bottom.baseTexture);
        // water.vsh hands on the plane's coordinates t = (w + e) / 2e as
        // the ripples' 700 t; the base map's are (w + N/2) / N.
        const float n = float(bottom.mapSize), e = kWaterHalfExtent;
        const float scale = 2 * e / (n * kRippleTiles), offset = (n / 2 - e) / n;
        glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, scale, scale, offset, offset);
        pushBehindWater(kBottomBehindWater);
        for (size_t k = 0; k < mesh.bodies.size() && k < levels.size(); ++k) {
            const WaterMesh::Body& b = mesh.bodies[k];
            if (!visible(b, levels[k])) continue;
            const float y = bottom.levels[k];
            glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, WaterVertex::Eye, eye.x, eye.y - y, eye.z, 1);
            glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, WaterVertex::WaterLevel, 0, camera.farDist, 0, 0);
            glPushMatrix();
            glTranslatef(0, y, 0);
            glDrawArrays(GL_TRIANGLES, b.first, b.count);
            glPopMatrix();
        }
        glDepthRange(0, 1);
    }
    RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    MaterialManager::BindTexture(WaterFragment::NormalUnit, normalTexture);
    RenderState::BindFragmentProgram(fragmentProgram);
    int count = 0;
    for (size_t k = 0; k < mesh.bodies.size() && k < levels.size(); ++k) {
        const WaterMesh::Body& b = mesh.bodies[k];
        const float level = levels[k];
        if (!visible(b, level)) continue;
        // The quads lie at 0 and the body's level moves them up: the
        // programs are given the eye as the quads see it.
        glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, WaterFragment::Eye, eye.x, eye.y - level, eye.z, 1);
        glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, WaterVertex::Eye, eye.x, eye.y - level, eye.z, 1);
        glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, WaterVertex::WaterLevel, 0, camera.farDist, 0, 0);
        glPushMatrix();
        glTranslatef(0, level, 0);
        glDrawArrays(GL_TRIANGLES, b.first, b.count);
        glPopMatrix();
        count += b.count;
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_CULL_FACE);
    RenderState::DisableBlend();
    return count;
}
