// Placeholder terrain: holds no map yet.
#include "terrain/Terrain.h"

#include "camera/Camera.h"

Terrain::Terrain(Camera& c) : camera(c) { ready = true; }
Terrain::~Terrain() {}
void Terrain::LoadHeightmap(const std::string&, int, int) {}
void Terrain::CreateMap(int, int) {}
bool Terrain::Reset(int, int) { return false; }
void Terrain::Release() {}
bool Terrain::Build() { return false; }
float Terrain::HeightAt(float, float, int) const { return 0; }
void Terrain::SetBaseMap(const std::string&) {}
void Terrain::Cull() {}
void Terrain::CullNode(uint32_t) {}
int Terrain::DrawDebug() { return 0; }
int Terrain::Render() { return 0; }
void setTerrainSeedSource(TerrainSeedSource) {}
