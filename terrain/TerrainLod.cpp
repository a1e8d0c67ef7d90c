// The terrain's level-of-detail steps: the index chunk and its tables, the
// per-patch errors, the per-frame level choice and the two console setters.
// The work itself lives in LevelIndex; these wrap it around the terrain.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "base/Log.h"
#include "camera/Camera.h"
#include "terrain/BuildThreads.h"
#include "terrain/LevelMorph.h"
#include "terrain/PatchErrors.h"
#include "terrain/Terrain.h"

void Terrain::BuildIndexBuffers() {
    const int P = patchSize;
    if (LevelIndex::levelCount(P) == 0 || LevelIndex::levelCount(P) != levelCount) {
        Log::Print("ERROR: Patch size not supported for index buffers!\n");
        return;
    }
    const size_t bytes = LevelIndex::indexChunkBytes(P);
    mesh_.indexChunk.reset(new (std::nothrow) BufferChunk(1, bytes, settings.useBufferObjects));
    auto* out = mesh_.indexChunk ? static_cast<uint16_t*>(mesh_.indexChunk->Map()) : nullptr;
    mesh_.levelTables = out ? LevelIndex::allocateTables(P) : nullptr;
    if (!mesh_.levelTables) {
        // No storage: keep no tables, so nothing is ever drawn from the chunk.
        Log::Print("ERROR: Could not create the index buffer! Out of memory.\n");
        mesh_.indexChunk.reset();
        return;
    }
    const long written = LevelIndex::writeAllLists(P, mesh_.levelTables, out, bytes / sizeof(uint16_t));
    mesh_.indexChunk->Unmap();
    if (written < 0) {
        Log::Print("ERROR: Index lists do not fit the index buffer!\n");
        LevelIndex::freeTables(mesh_.levelTables, levelCount);
        mesh_.levelTables = nullptr;
        mesh_.indexChunk.reset();
    }
}

int Terrain::BuildStrip(int level, int side, int neighbourLevel, uint16_t* out) {
    return LevelIndex::writeStrip(patchSize, level, side, neighbourLevel, out);
}

void Terrain::ComputeErrors() {
    if (!mesh_.patches || !map_.heights || patchSize < 2) return;
    const int perSide = (VertsPerSide() - 1) / patchSize;
    // Each patch's errors depend on the heightmap alone: groups of patches,
    // one group to a vector's lanes, are shared out among the cores.
    const int groups = (perSide * perSide + PatchErrors::Lanes - 1) / PatchErrors::Lanes;
    // The stitching beside coarser neighbours has errors of its own, which the
    // pixel bound checks once the neighbours' levels are known.
    std::vector<std::vector<LevelIndex::StitchedSample>> stitched;
    try {
        stitched = LevelIndex::stitchedSamples(patchSize);
    } catch (const std::bad_alloc&) {
        Log::Print("ERROR: No memory for the stitching errors: the pixel bound may be passed beside coarser "
                   "patches!\n");
        stitched.clear();
    }
    parallelForRanges(groups, [this, perSide, &stitched](int begin, int end) {
        PatchErrors::Workspace work(patchSize);
        for (int g = begin; g < end; ++g) {
            const int first = g * PatchErrors::Lanes;
            const int count = std::min(PatchErrors::Lanes, perSide * perSide - first);
            int xs[PatchErrors::Lanes], zs[PatchErrors::Lanes];
            float* errors[PatchErrors::Lanes];
            float* largest[PatchErrors::Lanes];
            float* stitchedErrors[PatchErrors::Lanes];
            for (int i = 0; i < count; ++i) {
                const TerrainPatch& patch = mesh_.patches[first + i];
                xs[i] = patch.x;
                zs[i] = patch.z;
                errors[i] = patch.errors;
                largest[i] = patch.largestErrors;
                stitchedErrors[i] = patch.stitchedErrors;
            }
            if (PatchErrors::computeGroup(work, map_.heights, VertsPerSide(), patchSize, xs, zs, errors, count, largest)) {
                PatchErrors::addStitchedGroup(work, stitched, stitchedErrors, count);
                for (int i = 0; i < count; ++i) LevelIndex::makeStitchedErrorsGrow(patchSize, stitchedErrors[i]);
                continue;
            }
            // No room for the group's scratch: one patch at a time.
            for (int i = 0; i < count; ++i) {
                if (!errors[i]) continue;
                LevelIndex::computePatchErrors(map_.heights, VertsPerSide(), xs[i], zs[i], patchSize, errors[i],
                                               largest[i]);
                if (stitchedErrors[i])
                    LevelIndex::addStitchedErrors(stitched, map_.heights, VertsPerSide(), xs[i], zs[i], patchSize,
                                                  stitchedErrors[i]);
                LevelIndex::makeStitchedErrorsGrow(patchSize, stitchedErrors[i]);
            }
        }
    });
}

LevelIndex::Selection Terrain::LevelRule() const {
    LevelIndex::Selection rule;
    rule.useLoD = levels_.useLoD;
    rule.distanceLoD = levels_.distanceLoD;
    rule.fixedLoD = levels_.fixedLoD;
    rule.lodStep = levels_.lodStep;
    rule.lodThreshold = levels_.lodThreshold;
    rule.levelCount = levelCount;
    rule.errorScale = Heights().errorScale();
    rule.pixelErrorBound = levels_.pixelErrorBound;
    rule.errorPixelsPerDepth = levels_.errorPixelsPerDepth;
    return rule;
}

LevelIndex::PatchView Terrain::ViewOfPatch(const TerrainPatch& patch) const {
    LevelIndex::PatchView view;
    // From the camera to the patch's first corner at height 0, in world units.
    const Vector3& p = camera.position;
    const int halfSide = VertsPerSide() / 2;
    const float rx = float(patch.x - halfSide) - p.x;
    const float ry = float(patch.y) - p.y;
    const float rz = float(patch.z - halfSide) - p.z;
    view.distance = std::sqrt(rx * rx + ry * ry + rz * rz);
    if (levels_.pixelErrorBound <= 0) return view;
    // The patch's box: its square, and the heights of its quadtree leaf
    // widened by one unit (the leaf's integer centre and half height may cut
    // half a unit off either end). Depth is linear, so its least value over
    // the box is the centre's less the half extents along the view direction;
    // so are the least |x| and |y| in the camera's frame.
    float low = float(patch.y), high = float(patch.y);
    const size_t index = size_t(&patch - mesh_.patches);
    const size_t count = mesh_.patches && patchSize > 0
                             ? size_t((VertsPerSide() - 1) / patchSize) * size_t((VertsPerSide() - 1) / patchSize)
                             : 0;
    if (&patch >= mesh_.patches && index < count && mesh_.quadTree.nodes) {
        // Stood up as the frame draws them: a box of the stored heights
        // under an exaggeration puts the nearest depth too far, and the
        // bound no longer holds.
        const NodeHeights leaf = nodeHeights(mesh_.quadTree, mesh_.quadTree.firstLeaf + uint32_t(index), Heights());
        low = leaf.lo - 1;
        high = leaf.hi + 1;
    }
    const float half = 0.5f * float(patchSize), halfHeight = 0.5f * (high - low);
    const float cx = rx + half, cy = 0.5f * (low + high) - p.y, cz = rz + half;
    // Along a camera axis a: the box's centre and half extent.
    auto along = [&](const Vector3& a, float& centre, float& extent) {
        centre = cx * a.x + cy * a.y + cz * a.z;
        extent = half * (std::fabs(a.x) + std::fabs(a.z)) + halfHeight * std::fabs(a.y);
    };
    float depth, depthExtent, across, acrossExtent, upward, upwardExtent;
    along(camera.front, depth, depthExtent);
    along(camera.right, across, acrossExtent);
    along(camera.up, upward, upwardExtent);
    float nearest = depth - depthExtent;
    // Only what lies inside the view is drawn where a pixel shows it: a point
    // of the box in view is at least |x| / tanHalfX and |y| / tanHalfY deep,
    // so the part of the box nearest the eye may lie outside the window (the
    // ground under a camera looking ahead) and ask for no finer level.
    if (camera.tanHalfX > 0 && camera.tanHalfY > 0) {
        nearest = std::max(nearest, std::max(0.0f, std::fabs(across) - acrossExtent) / camera.tanHalfX);
        nearest = std::max(nearest, std::max(0.0f, std::fabs(upward) - upwardExtent) / camera.tanHalfY);
    }
    view.nearestDepth = std::max(nearest, camera.nearDist);
    return view;
}

void Terrain::AddVisiblePatch(TerrainPatch* patch) {
    patch->next = levels_.visibleList;
    levels_.visibleList = patch;
    // A level kept from a frame in which the patch was hidden, or from before
    // a jump, says nothing about this view; walking from it a step a frame
    // froze the window for seconds after every large load.
    const bool settle = levels_.settlingThisCull || patch->seenFrame + 1 < levels_.cullFrame;
    patch->seenFrame = levels_.cullFrame;
    const LevelIndex::Selection rule = LevelRule();
    auto choose = [&](int from) {
        if (!rule.useLoD || rule.distanceLoD || rule.levelCount <= 0) {
            const Vector3& p = camera.position;
            const int halfSide = VertsPerSide() / 2;
            return LevelIndex::selectLevel(rule, from, patch->errors, float(patch->x - halfSide) - p.x,
                                           float(patch->y) - p.y, float(patch->z - halfSide) - p.z, settle);
        }
        if (morphLevels)
            return LevelMorph::selectLevel(rule, from, patch->errors, patch->largestErrors,
                                           LevelMorph::distanceMeasure(rule, ViewOfPatch(*patch)), settle);
        return LevelIndex::levelFromHeightErrors(rule, from, patch->errors, patch->largestErrors, ViewOfPatch(*patch),
                                                 settle);
    };
    // A level the stitching made finer than the rule's: the rule's own
    // choice starts from the rule's level (ruleLevel), so that where the
    // view stays the levels stay. The finer level is kept while that choice
    // stays, and walks back toward it a step a frame once the choice moves:
    // dropped at once, it would come and go with the neighbours' levels, a
    // pop of whole levels each time. The stitching refinement then makes it
    // finer still where it must.
    const bool wasRefined = patch->refined;
    const int drawnBefore = patch->level, ruleBefore = patch->ruleLevel;
    patch->refined = false;
    const int chosen = choose(wasRefined ? ruleBefore : drawnBefore);
    patch->level = uint8_t(chosen);
    const bool refines = rule.pixelErrorBound > 0 && rule.useLoD && !rule.distanceLoD && patch->largestErrors;
    if (refines && wasRefined && !settle && drawnBefore < chosen) {
        // (A finer level's own largest error may pass a coarser one's: a
        // finer level is kept only while it fits the bound here.)
        const int finer = chosen == ruleBefore ? drawnBefore : std::min(choose(drawnBefore), chosen);
        if (finer < chosen && LevelIndex::drawnError(patch->largestErrors, finer, rule.errorScale) <=
                                  LevelIndex::allowedErrorPerDistance(rule) * ViewOfPatch(*patch).nearestDepth) {
            patch->ruleLevel = uint8_t(chosen);
            patch->refined = true;
            patch->level = uint8_t(finer);
        }
    }
    UpdatePatchMorph(*patch);
}

void Terrain::UpdatePatchMorph(TerrainPatch& patch) const {
    if (!morphLevels) {
        patch.morph = 0;
        return;
    }
    const LevelIndex::Selection rule = LevelRule();
    patch.morph = LevelMorph::morphFactor(rule, patch.errors, patch.largestErrors, patch.level,
                                          LevelMorph::distanceMeasure(rule, ViewOfPatch(patch)));
}

void Terrain::ForgetLevels() {
    for (int i = 0; i < PatchCount(); ++i) {
        mesh_.patches[i].level = 0;
        mesh_.patches[i].morph = 0;
    }
    levels_.settleNextCull = true;
}

void Terrain::RefineStitchedPatches() {
    const LevelIndex::Selection rule = LevelRule();
    if (rule.pixelErrorBound <= 0 || !rule.useLoD || rule.distanceLoD) return;
    const float perDepth = LevelIndex::allowedErrorPerDistance(rule);
    // The rule's own level is kept beside a level the stitching made finer,
    // for the next frame's choice to start from.
    auto markRefined = [](TerrainPatch& p) {
        if (!p.refined) p.ruleLevel = p.level;
        p.refined = true;
    };
    // A strip that strays too far is mended on whichever side costs fewer
    // triangles: the patch a level finer, or its coarser neighbour (when it
    // is drawn this frame) a border spacing finer. The neighbour is mostly
    // the cheaper: it is coarse, and a finer patch beside it still strays
    // along the whole border until it reaches level 0. Levels only ever step
    // finer here, and the stitching errors grow with the neighbour's
    // spacing, so a patch that fits keeps fitting while others are mended;
    // only a neighbour made finer has strips of its own to look at again.
    for (bool neighbourChanged = true; neighbourChanged;) {
        neighbourChanged = false;
        for (TerrainPatch* patch = levels_.visibleList; patch; patch = patch->next) {
            if (!patch->stitchedErrors) continue;
            const float allowed = perDepth * ViewOfPatch(*patch).nearestDepth;
            while (patch->level > 0) {
                int neighbourLevels[4];
                for (int side = 0; side < 4; ++side)
                    neighbourLevels[side] = patch->neighbours[side] ? patch->neighbours[side]->level : -1;
                const int side = LevelIndex::worstStitchedSide(patchSize, patch->level, neighbourLevels,
                                                               patch->stitchedErrors, allowed, rule.errorScale);
                if (side < 0) break;
                // Each step keeps the patch it changes within the bound on
                // its own errors too.
                TerrainPatch& other = *patch->neighbours[side];
                const int ownFiner = LevelIndex::coarsestFittingLevel(patch->largestErrors, patch->level - 1, allowed,
                                                                      rule.errorScale);
                const long ownCost = LevelIndex::levelTriangles(patchSize, ownFiner) -
                                     LevelIndex::levelTriangles(patchSize, patch->level);
                if (other.seenFrame == levels_.cullFrame && other.largestErrors) {
                    const int otherFiner = LevelIndex::coarsestFittingLevel(
                        other.largestErrors, LevelIndex::levelOfHalfSpacing(other.level),
                        perDepth * ViewOfPatch(other).nearestDepth, rule.errorScale);
                    const long otherCost = LevelIndex::levelTriangles(patchSize, otherFiner) -
                                           LevelIndex::levelTriangles(patchSize, other.level);
                    if (otherCost <= ownCost) {
                        markRefined(other);
                        other.level = uint8_t(otherFiner);
                        UpdatePatchMorph(other);
                        neighbourChanged = true;
                        continue;
                    }
                }
                // A finer level ramps from its own start: the morph follows it.
                markRefined(*patch);
                patch->level = uint8_t(ownFiner);
                UpdatePatchMorph(*patch);
            }
        }
    }
}

void Terrain::SetLoD(int level) {
    if (!ready) return;
    // Without a map there is no range yet; the next build clamps the value.
    if (levelCount > 0 && level >= levelCount) {
        Log::Printf(50, "Invalid LoD (max %d)\n", levelCount - 1);
        level = levelCount - 1;
    }
    if (level < 0) level = 0;
    levels_.fixedLoD = level;
    Log::Printf(50, "LoD set to %d\n", level);
}

void Terrain::SetPixelErrorBound(float pixels, bool report) {
    if (!(pixels >= 0) || !std::isfinite(pixels)) {
        Log::Print("ERROR: Pixel error must be 0 (off) or a positive number of pixels!\n");
        return;
    }
    levels_.pixelErrorBound = pixels;
    if (!report) return;
    if (pixels > 0)
        Log::Printf(60, "Pixel error bound set to %.2f pixels\n", double(pixels));
    else
        Log::Print("Pixel error bound off: threshold rule\n");
}

void Terrain::SetThreshold(float value) {
    if (value >= 0)
        levels_.lodThreshold = value;
    else
        Log::Print("Threshold must be positive or zero!\n");
}
