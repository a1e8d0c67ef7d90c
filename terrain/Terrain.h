#pragma once
// The terrain: heightmap, patches, quadtree, buffers and index tables.
#include <cstdint>
#include <string>

#include "camera/Vector3.h"
#include "render/GL.h"
#include "terrain/BufferChunk.h"
#include "terrain/HeightScale.h"
#include "terrain/LevelIndex.h"
#include "terrain/QuadTree.h"
#include "terrain/TerrainPatch.h"
#include "terrain/TerrainSettings.h"

class Camera;
struct ChunkLayout;

class Terrain {
public:
    Camera& camera;
    const TerrainSettings& settings;
    QuadTree quadTree;
    TerrainPatch* patches = nullptr;
    TerrainPatch* visibleList = nullptr;
    GLuint terrainVertexProgram = 0, terrainFragmentProgram = 0;
    GLuint waterFragmentProgram = 0, waterVertexProgram = 0;
    GLuint baseTexture = 0;
    GLuint blendTexture = 0;
    GLuint sphereTexture = 0;
    GLuint detailTexture = 0;
    GLuint waterNormalTexture = 0;
    GLuint skyTexture = 0;
    float lodThreshold = 0.45f;
    // Above 0 the level rule is the pixel bound (SetPixelErrorBound); 0 is
    // the threshold rule. Survives rebuilds.
    float pixelErrorBound = 0;
    // Pixels one raw sample unit of height error can cover at depth 1 in this
    // cull's view: the window's height, the field of view and the camera's
    // tilt, taken afresh every cull.
    float errorPixelsPerDepth = 0;
    BufferChunk** heightChunks = nullptr;
    BufferChunk* gridChunk = nullptr;
    BufferChunk* indexChunk = nullptr;
    LevelIndexTable* levelTables = nullptr;
    int patchSize = 0;
    int levelCount = 0;
    int chunkCount = 0;
    int fixedLoD = 0;
    bool ready = false;
    bool compactVertices = false;
    int vertsPerSide = 0;
    bool drawWater = true;
    bool useLoD = true;
    bool distanceLoD = false;
    float lodStep = 25.0f;
    uint16_t* heightmap = nullptr;
    // Level morphing ("tersetmorph"), off unless switched on; survives
    // rebuilds. While it is on and a map is there, every patch's morph
    // targets lie in chunks laid out as the height chunks (same count, size
    // and patch offsets); they are made at the build or the next frame and
    // let go when morphing is switched off.
    bool morphLevels = false;
    BufferChunk** morphChunks = nullptr;
    int morphChunkCount = 0;
    int morphPatchesPerChunk = 0;
    // How the samples stand up in the world (terrain/HeightScale.h): the
    // map's vertical scale, back to 1 with every new map, and the
    // exaggeration, kept across maps like the level-of-detail settings.
    HeightScale heightScale;
    // How much of the detail texture's roughening the patches show
    // ("tersetdetail"): 1 as the blend map's kinds of ground ask, 0 the base
    // map as it is. Back to 1 with every new map, as the vertical scale.
    float detailStrength = 1;
    // Grows each time Reset lets go of the map, so that what belongs to one
    // map (its georeference) can tell it is still that map.
    unsigned mapSerial = 0;
    // Counts the Cull calls. A patch not seen in the previous one takes the
    // level its rule settles on at once, as do all patches in the cull after
    // a build or a SettleLevels call; otherwise levels move one step a frame.
    uint32_t cullFrame = 0;
    bool settleNextCull = false;
    bool settlingThisCull = false;

    Terrain(Camera& camera, const TerrainSettings& settings);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // True while a map is built (heightmap, patches and buffers present).
    bool HasMap() const { return patches != nullptr && heightmap != nullptr; }

    // Reset refuses (false, with an "ERROR: " line) sizes the terrain cannot
    // build or hold, before letting go of the current map.
    void LoadHeightmap(const std::string& fileName, int mapSize, int patchSize);
    void CreateMap(int mapSize, int patchSize);
    bool Reset(int mapSize, int patchSize);
    // System memory the current map holds (what Reset would free).
    double HeldSystemMemory() const;
    // Lets go of the map and of the textures the build loaded. With
    // `keepTextures` (a new map is about to be built) the blend, detail and
    // sky textures and the "test.tga" base stay loaded: they are the same
    // files for every map, and the next build finds them in the registry
    // instead of reading them again. A base map set by tersetbasemap goes.
    void Release(bool keepTextures = false);
    bool Build();
    float HeightAt(float x, float z, int radius) const;
    void SetBaseMap(const std::string& fileName);

    void Cull();
    void CullNode(uint32_t index);
    int DrawDebug();

    void BuildIndexBuffers();
    int BuildStrip(int level, int side, int neighbourLevel, uint16_t* out);
    void ComputeErrors();
    void AddVisiblePatch(TerrainPatch* patch);
    // Sets the patch's morph factor for its level and the camera (0 while
    // morphing is off); AddVisiblePatch calls it after each level step.
    void UpdatePatchMorph(TerrainPatch& patch) const;
    void SetLoD(int level);
    // The camera has jumped (a pose command): every visible patch takes its
    // settled level in the next cull instead of walking there a step a frame.
    void SettleLevels() { settleNextCull = true; }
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

    // Makes or lets go of the morph targets as `morphLevels` asks; false
    // when they were wanted but could not be made (morphing is then off).
    bool UpdateMorphTargets();
    // Bytes the morph targets of this map take (0 without a map).
    double MorphTargetBytes() const;
    // "tersetpixelerror": 0 switches back to the threshold rule; negative or
    // not finite values are refused with an "ERROR: " line.
    void SetPixelErrorBound(float pixels);
    // The rule the terrain selects levels with, as set now.
    LevelIndex::Selection LevelRule() const;
    // The pixel bound's pass after the levels are chosen: a patch beside a
    // coarser one whose stitching would pass the bound takes finer levels.
    // A finer patch only ever stitches less to its neighbours, so one pass
    // over the visible patches leaves every one within the bound.
    void RefineStitchedPatches();
    // Where `patch` stands for the error rules in the current view.
    LevelIndex::PatchView ViewOfPatch(const TerrainPatch& patch) const;

    // Reorders visibleList nearest patch first; Render does it before the
    // patches are drawn, the flight benchmark to see the order drawn.
    void OrderVisibleNearToFar();
    int Render();

private:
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

// Seed source of the random map generator; tests set it to get a known map.
// Returns the seed to use for the next CreateMap.
using TerrainSeedSource = unsigned (*)();
void setTerrainSeedSource(TerrainSeedSource source);
