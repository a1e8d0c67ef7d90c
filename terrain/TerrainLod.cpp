// Placeholder: the level-of-detail steps of the terrain.
#include "terrain/Terrain.h"

void Terrain::BuildIndexBuffers() {}
int Terrain::BuildStrip(int, int, int, uint16_t*) { return 0; }
void Terrain::ComputeErrors() {}
void Terrain::AddVisiblePatch(TerrainPatch*) {}
void Terrain::SetLoD(int) {}
void Terrain::SetThreshold(float) {}
