#pragma once
// The terrain: built from a loaded map (LoadedMap, filled by a height
// source), it owns the map, the patches, quadtree, buffers and index tables
// made from it, the level selection's state and the resources every map is
// drawn with. Callers outside terrain/ ask it through the public methods.
#include <cstdint>
#include <string>
#include <vector>

#include "camera/Vector3.h"
#include "render/GL.h"
#include "terrain/BufferChunk.h"
#include "terrain/HeightScale.h"
#include "terrain/HeightSource.h"
#include "terrain/LevelIndex.h"
#include "terrain/LoadedMap.h"
#include "terrain/QuadTree.h"
#include "terrain/TerrainParts.h"
#include "terrain/TerrainPatch.h"
#include "terrain/TerrainResources.h"
#include "terrain/TerrainSettings.h"

class Camera;
class HeightSource;

// The patches the last Cull found visible, in the order they will be drawn
// (after OrderVisibleNearToFar, nearest first). Walks the list the terrain
// keeps; Render empties it.
class VisiblePatches {
public:
    struct Iterator {
        TerrainPatch* patch;
        TerrainPatch& operator*() const { return *patch; }
        TerrainPatch* operator->() const { return patch; }
        Iterator& operator++() {
            patch = patch->next;
            return *this;
        }
        bool operator==(const Iterator&) const = default;
    };
    explicit VisiblePatches(TerrainPatch* first) : first_(first) {}
    Iterator begin() const { return {first_}; }
    Iterator end() const { return {nullptr}; }
    bool empty() const { return first_ == nullptr; }
    TerrainPatch* front() const { return first_; }

private:
    TerrainPatch* first_;
};

// Where the terrain's vertex data lies, for the memory figures and the tests
// and benchmarks that check it.
struct TerrainBufferStats {
    int heightBuffers = 0;        // chunks of patch heights the map has
    int heightBuffersHeld = 0;    // of them, made
    int morphBuffers = 0;         // chunks of morph targets (0 while morphing is off)
    bool heightsInDriver = false; // the height chunks are buffer objects
    bool gridInDriver = false;    // the shared grid is a buffer object
    bool hasHeightBuffers = false, hasMorphBuffers = false;
    bool hasGrid = false, hasIndexBuffer = false, hasLevelTables = false;
    bool hasIndexLists() const { return hasIndexBuffer && hasLevelTables; }
};
struct ChunkLayout;

class Terrain {
public:
    // The camera the terrain is seen through and the settings it was made
    // with (buffer objects, chunk size, the debug switches).
    Camera& ViewCamera() const { return camera; }
    const TerrainSettings& Settings() const { return settings; }

    // The switches of the console commands (terdrawwater, teruselod,
    // terloddistance, tersetwater, tersetmorph) and the level settings
    // (tersetlod, tersetlodstep, tersetthreshold, tersetpixelerror). Every
    // one survives rebuilds: they are the viewer's, not the map's.
    bool DrawsWater() const { return drawing_.drawWater; }
    void SetDrawWater(bool on) { drawing_.drawWater = on; }
    bool UsesLoD() const { return levels_.useLoD; }
    void SetUseLoD(bool on) { levels_.useLoD = on; }
    bool DistanceLoD() const { return levels_.distanceLoD; }
    void SetDistanceLoD(bool on) { levels_.distanceLoD = on; }
    // Level morphing is made or let go of by the next UpdateMorphTargets
    // (every frame calls it).
    bool MorphsLevels() const { return morphLevels; }
    void SetMorphLevels(bool on) { morphLevels = on; }
    float LodStep() const { return levels_.lodStep; }
    void SetLodStep(float step) { levels_.lodStep = step; }
    float LodThreshold() const { return levels_.lodThreshold; }
    float PixelErrorBound() const { return levels_.pixelErrorBound; }
    int FixedLoD() const { return levels_.fixedLoD; }
    // The patch size the map was built with and its number of levels (0
    // without a map).
    int PatchSize() const { return patchSize; }
    int LevelCount() const { return levelCount; }
    // True from construction on; while false every load and level command
    // is ignored (a test switches it off to see that, SetReady).
    bool Ready() const { return ready; }

    Terrain(Camera& camera, const TerrainSettings& settings);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // True while a map is built (heightmap, patches and buffers present).
    bool HasMap() const { return mesh_.patches != nullptr && map_.heights != nullptr; }

    // The map the terrain is built from (its samples, scale, water,
    // georeference and base map); empty without one.
    const LoadedMap& Map() const { return map_; }
    int VertsPerSide() const { return map_.side(); }
    const uint16_t* Samples() const { return map_.heights; }
    // How the samples stand up in the world (terrain/HeightScale.h): the
    // map's vertical scale, back to 1 with every new map, and the
    // exaggeration, kept across maps like the level-of-detail settings.
    HeightScale Heights() const { return {map_.verticalScale, exaggeration_, map_.water.sea}; }
    // Takes both as they are: the camera stays where it is.
    void SetHeights(const HeightScale& heights);
    // The programs and textures every map is drawn with, and the current
    // map's base texture (LoadedMap::baseMap).
    const TerrainResources& Resources() const { return drawing_.resources; }
    // For drawing the same terrain with programs of one's own (a program
    // swapped in shows from the next frame).
    TerrainResources& EditResources() { return drawing_.resources; }
    GLuint BaseTexture() const { return drawing_.baseTexture; }
    // The data mask the ground is drawn with: the map's own, or the opaque
    // one every map without a mask shares.
    GLuint MaskTexture() const { return drawing_.maskTexture ? drawing_.maskTexture : drawing_.resources.opaqueMask; }

    // The patches, in the terrain's own order (quadtree leaf order); 0
    // without a map. Index i of Patch is what IndexOf gives back.
    int PatchCount() const;
    TerrainPatch& Patch(int index) const { return mesh_.patches[index]; }
    int IndexOf(const TerrainPatch& patch) const { return int(&patch - mesh_.patches); }
    VisiblePatches Visible() const { return VisiblePatches(levels_.visibleList); }
    // The quadtree over the patches, and whether the vertex data is the
    // compact layout (a byte per height, byte grid) or floats.
    const QuadTree& Tree() const { return mesh_.quadTree; }
    bool CompactVertices() const { return mesh_.compactVertices; }
    TerrainBufferStats BufferStats() const;
    // `bytes` from `offset` of height chunk `chunk` or of the morph targets'
    // chunk, read back from the driver or memory; empty when there is none.
    std::vector<unsigned char> ReadHeightBuffer(int chunk, size_t offset, size_t bytes) const;
    std::vector<unsigned char> ReadMorphBuffer(int chunk, size_t offset, size_t bytes) const;
    // The height chunk a patch's heights lie in (-1 for none), and the one
    // of its morph targets (same layout).
    int HeightBufferOf(const TerrainPatch& patch) const;
    int MorphBufferOf(const TerrainPatch& patch) const;
    // The index lists of level `level`, and the index data as a copy.
    const LevelIndexTable* LevelTable(int level) const;
    std::vector<uint16_t> ReadIndexLists(size_t count) const;

    // Every map comes through Load: the source is opened while the current
    // map stands, Reset refuses (false, with an "ERROR: " line) sizes the
    // terrain cannot build or hold before letting go of it, the source
    // fills the samples, the terrain builds, and the built map takes what
    // else the source knows of it. False when no new map was built.
    bool Load(HeightSource& source, int mapSize, int patchSize);
    // terloadmap and tercreatemap: Load from a RawFileSource, a RandomSource.
    void LoadHeightmap(const std::string& fileName, int mapSize, int patchSize);
    void CreateMap(int mapSize, int patchSize);
    // System memory the current map holds (what Reset would free).
    double HeldSystemMemory() const;
    // Lets go of the map and of the textures the build loaded. With
    // `keepTextures` (a new map is about to be built) the resources and the
    // "test.tga" base stay loaded: they are the same files for every map,
    // and the next build uses them instead of reading them again. A base
    // map set by tersetbasemap goes.
    void Release(bool keepTextures = false);
    float HeightAt(float x, float z, int radius) const;
    // What the eye stands over at (x, z) (terrain/WaterSurface.h): the
    // ground, or the map's own water where that is higher; beyond the data
    // the surface at the nearest data or water. The camera's clamp, camgoto
    // and the position line's "Ground" measure from it.
    float SurfaceAt(float x, float z, int radius) const;
    // The level of the water drawn at (x, z), or false where none is: the
    // map's own water where NAME.water puts it, else the one plane
    // everywhere while the water is drawn.
    bool WaterUnder(float x, float z, float& level) const;
    // The world height each of the map's own water bodies is drawn at.
    std::vector<float> WaterLevelsDrawn() const;
    std::vector<float> WaterBottomsDrawn() const;
    // Whether the map's water is its own (NAME.water), drawn only where it
    // says, and whether it is drawn at all.
    bool HasOwnWater() const { return map_.water.fromFile; }
    void SetBaseMap(const std::string& fileName);

    void Cull();
    // The number of the current cull frame (TerrainPatch::seenFrame).
    uint32_t CullFrame() const { return levels_.cullFrame; }
    void SetLoD(int level);
    // The camera has jumped (a pose command): every visible patch takes its
    // settled level in the next cull instead of walking there a step a frame.
    void SettleLevels() { levels_.settleNextCull = true; }
    // Every patch as if never seen: the finest level, no morph, settled in
    // the next cull. The stitching reads the levels of neighbours out of
    // view, which are whatever frame last saw them; a film starts from
    // here, so that the same film made twice is drawn the same.
    void ForgetLevels();
    void SetThreshold(float value);
    // tersetverticalscale and tersetexaggeration: refuse a value out of
    // range with an "ERROR: " line and no change. A change takes effect in
    // the next frame without a rebuild: the camera keeps its height in
    // samples (so in metres), the levels settle anew.
    void SetVerticalScale(float value);
    void SetExaggeration(float value);
    // tersetdetail: from 0 to 1; anything else is refused with an "ERROR: "
    // line and no change.
    void SetDetailStrength(float value);
    float DetailStrength() const { return drawing_.detailStrength; }

    // Makes or lets go of the morph targets as `morphLevels` asks; false
    // when they were wanted but could not be made (morphing is then off).
    bool UpdateMorphTargets();
    // Bytes the morph targets of this map take (0 without a map).
    double MorphTargetBytes() const;
    // "tersetpixelerror": 0 switches back to the threshold rule; negative or
    // not finite values are refused with an "ERROR: " line. Without
    // `report` a value taken is not logged (a film sets its own and puts
    // the viewer's back).
    void SetPixelErrorBound(float pixels, bool report = true);
    // The rule the terrain selects levels with, as set now.
    LevelIndex::Selection LevelRule() const;

    int Render();

    // Steps a test may drive. The level selection, the index lists and the
    // patch errors are checked one step at a time on records and samples
    // set up by hand, and the benchmarks replay a frame's visible list;
    // the viewer itself goes through Load, Cull and Render only.

    // The map to change in place, for setting up the per-patch steps by
    // hand (ComputeErrors on samples of one's own); nothing is rebuilt.
    LoadedMap& EditMap() { return map_; }
    // Points the per-patch steps (ComputeErrors, AddVisiblePatch) at records
    // of the caller's, which stay the caller's: detached with null before
    // the terrain lets go of its map or goes.
    void UsePatchRecords(TerrainPatch* records) { mesh_.patches = records; }
    // The patch size and level count a build would have set, and the fixed
    // level as a bigger map's build may have left it (not clamped, as
    // SetLoD would); nothing is built.
    void SetPatchShape(int size, int levels) { patchSize = size, levelCount = levels; }
    void SetFixedLevelAsIs(int level) { levels_.fixedLoD = level; }
    void SetReady(bool on) { ready = on; }
    // Empties the visible list, or makes it `count` of the terrain's own
    // patches in this order (a benchmark replays a frame's list so).
    void ClearVisible() { levels_.visibleList = nullptr; }
    void SetVisible(TerrainPatch* const* list, int count);
    // The start of every Cull: counts the frame and takes up a pending
    // SettleLevels. Culling by hand (AddVisiblePatch) starts with it too.
    void BeginCull();
    void BuildIndexBuffers();
    int BuildStrip(int level, int side, int neighbourLevel, uint16_t* out);
    void ComputeErrors();
    void AddVisiblePatch(TerrainPatch* patch);
    // Sets the patch's morph factor for its level and the camera (0 while
    // morphing is off); AddVisiblePatch calls it after each level step.
    void UpdatePatchMorph(TerrainPatch& patch) const;
    // Where `patch` stands for the error rules in the current view.
    LevelIndex::PatchView ViewOfPatch(const TerrainPatch& patch) const;
    // Reorders the visible list nearest patch first; Render does it before the
    // patches are drawn, the flight benchmark to see the order drawn.
    void OrderVisibleNearToFar();

private:
    Camera& camera;
    const TerrainSettings& settings;
    int patchSize = 0;
    int levelCount = 0;
    bool ready = false;
    // Level morphing ("tersetmorph"), off unless switched on; survives
    // rebuilds. While it is on and a map is there, every patch's morph
    // targets lie in chunks laid out as the height chunks (same count, size
    // and patch offsets); they are made at the build or the next frame and
    // let go when morphing is switched off.
    bool morphLevels = false;
    // The parts (terrain/TerrainParts.h).
    TerrainMesh mesh_;
    TerrainLevelSelection levels_;
    TerrainDrawing drawing_;
    // What this map is: its samples and what belongs to it, and how they
    // stand up (the exaggeration is the viewer's, kept across maps).
    LoadedMap map_;
    float exaggeration_ = 1;
    // Lets go of the current map for one of the given sizes, or refuses
    // them (see Load); then Build makes the mesh from map_.
    bool Reset(int mapSize, int patchSize, const HeightSource& source);
    bool Build();
    void CullNode(uint32_t index);
    // The pixel bound's pass after the levels are chosen: a patch beside a
    // coarser one whose stitching would pass the bound takes a finer level,
    // or the neighbour a finer border spacing, whichever costs fewer
    // triangles; passes repeat while neighbours change, so every visible
    // patch is left within the bound.
    void RefineStitchedPatches();
    int DrawDebug();
    // Steps of Build; each false when memory ran out.
    bool CreateGrid();
    bool CreateHeightChunks(const ChunkLayout& layout, unsigned char** cursors);
    bool FillPatches(int patchesPerChunkSide, unsigned char** cursors);
    void PrintMemoryReport(int patchesPerChunkSide);
    // Releases what a failed build holds; the terrain stays without a map.
    bool AbandonBuild();
    bool BuildMorphTargets();
    void ReleaseMorphTargets();
    // Points attribute 2 at the patch's morph targets and sets the vertex
    // program's morph inputs for it.
    void SetPatchMorph(const TerrainPatch& patch, GLenum type);
    // Steps of Render: the visible patches (returns their index tally) and
    // the marker box standing on the ground.
    int DrawPatches(GLenum mode);
    // Moves the camera's height along to the new scale, then takes it.
    void ChangeHeightScale(const HeightScale& next);
    void DrawMarkerBox();
};
