#include "terrain/TrackDraw.h"

#include <algorithm>
#include <cmath>

#include "render/DepthSetup.h"
#include "render/Font.h"
#include "render/GL.h"
#include "render/RenderState.h"
#include "terrain/Terrain.h"

void TrackSet::clear() {
    lines.clear();
    vertices.clear();
    runs.clear();
    labels.clear();
    built = false;
    mapSamples = nullptr;
    mapSize = 0;
    mapGeoreference.clear();
    mapReading = 0;
}

bool TrackSet::BelongsTo(const Terrain& terrain) const {
    return terrain.HasMap() && terrain.Samples() == mapSamples && terrain.Map().size == mapSize &&
           terrain.Map().georeference.fileName == mapGeoreference && georeferenceReads() == mapReading;
}

void TrackSet::TakeMap(const Terrain& terrain) {
    mapSamples = terrain.Samples();
    mapSize = terrain.Map().size;
    mapGeoreference = terrain.Map().georeference.fileName;
    mapReading = georeferenceReads();
    built = false;
}

namespace {

constexpr double kLeastVertexStep = 0.125;  // samples

bool onMap(const Terrain& terrain, double x, double z) {
    const double half = (terrain.VertsPerSide() - 1) / 2.0;
    return std::fabs(x) <= half && std::fabs(z) <= half;
}

// Each line becomes runs of vertices on the map (a line that leaves the map
// breaks there), half a sample apart at most, at the full-resolution
// heights as the terrain stands them up now.
void build(TrackSet& set, const Terrain& terrain) {
    set.vertices.clear();
    set.runs.clear();
    for (size_t l = 0; l < set.lines.size(); ++l) {
        const TrackLine& line = set.lines[l];
        bool inRun = false;
        double lastX = 0, lastZ = 0;
        auto add = [&](double x, double z, bool last = false) {
            if (!onMap(terrain, x, z)) {
                inRun = false;
                return;
            }
            // A GPS point every metre or so is many to a sample: a vertex
            // nearer than an eighth of a sample to the one before shows
            // nothing the heights between them could, and a track of a
            // million points would be drawn a million vertices a frame.
            if (inRun && !last && std::fabs(x - lastX) < kLeastVertexStep && std::fabs(z - lastZ) < kLeastVertexStep)
                return;
            lastX = x, lastZ = z;
            if (!inRun) set.runs.push_back({l, set.vertices.size() / 3, 0});
            inRun = true;
            ++set.runs.back().count;
            set.vertices.push_back(float(x));
            set.vertices.push_back(terrain.HeightAt(float(x), float(z), -1));
            set.vertices.push_back(float(z));
        };
        add(line.x[0], line.z[0]);
        if (line.place) continue;
        for (size_t i = 1; i < line.x.size(); ++i) {
            const double dx = line.x[i] - line.x[i - 1], dz = line.z[i] - line.z[i - 1];
            const double span = std::max(std::fabs(dx), std::fabs(dz));
            // A step far off the map adds nothing; its count stays bounded.
            const int n = std::max(1, int(std::ceil(std::min(2 * span, 8.0 * terrain.VertsPerSide()))));
            for (int k = 1; k <= n; ++k)
                add(line.x[i - 1] + dx * k / n, line.z[i - 1] + dz * k / n, k == n && i + 1 == line.x.size());
        }
    }
    set.builtFor = terrain.Heights();
    set.built = true;
}

}  // namespace

int drawTracks(TrackSet& set, const Terrain& terrain, float eyeX, float eyeY, float eyeZ) {
    set.labels.clear();
    if (!terrain.HasMap() || set.lines.empty()) return 0;
    if (!set.built || !(set.builtFor == terrain.Heights())) build(set, terrain);
    if (set.vertices.empty()) return 0;

    RenderState::DisableTexture2D();
    RenderState::DisableFragmentProgram();
    RenderState::DisableBlend();
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(DepthSetup::NearerOrEqualFunc());
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, set.vertices.data());

    // Each vertex v is drawn at v + (eye - v) * bias: the view scaled by
    // (1 - bias) about the eye, one matrix for every vertex instead of a
    // copy of them all each frame.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(eyeX * kTrackEyeBias, eyeY * kTrackEyeBias, eyeZ * kTrackEyeBias);
    glScalef(1 - kTrackEyeBias, 1 - kTrackEyeBias, 1 - kTrackEyeBias);

    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);

    int segments = 0;
    for (const TrackSet::Run& run : set.runs) {
        const TrackLine& line = set.lines[run.line];
        const TrackStyle& s = line.style;
        RenderState::SetColor(s.red / 255.0f, s.green / 255.0f, s.blue / 255.0f, 1);
        if (line.place) {
            glPointSize(std::max(4.0f, s.width * 3));
            glDrawArrays(GL_POINTS, GLint(run.first), 1);
            const float* p = &set.vertices[run.first * 3];
            // In front of the eye only: a positive clip w (whichever way the
            // camera's eye space faces).
            double eye[4], clipW = 0;
            for (int r = 0; r < 4; ++r) eye[r] = model[r] * p[0] + model[4 + r] * p[1] + model[8 + r] * p[2] + model[12 + r];
            for (int c = 0; c < 4; ++c) clipW += projection[4 * c + 3] * eye[c];
            GLdouble wx, wy, wz;
            if (clipW > 0 && viewport[2] > 0 && viewport[3] > 0 &&
                gluProject(p[0], p[1], p[2], model, projection, viewport, &wx, &wy, &wz) == GL_TRUE)
                set.labels.push_back({line.name, float((wx - viewport[0]) / viewport[2] * 100),
                                      float(100 - (wy - viewport[1]) / viewport[3] * 100)});
            continue;
        }
        glLineWidth(s.width);
        glDrawArrays(GL_LINE_STRIP, GLint(run.first), GLsizei(run.count));
        segments += int(run.count) - 1;
    }

    glPopMatrix();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDepthFunc(DepthSetup::NearerFunc());
    glLineWidth(1);
    glPointSize(1);
    RenderState::SetColor(1, 1, 1, 1);
    return segments;
}

void drawTrackNames(const TrackSet& set) {
    for (const TrackSet::Label& label : set.labels)
        if (label.x >= 0 && label.x <= 100 && label.y >= 0 && label.y <= 100)
            Font::DrawText(label.text, label.x + 0.8f, label.y - 1.0f, 1.5f, false);
}
