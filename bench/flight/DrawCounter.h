#pragma once
// Counts the terrain's draw calls by standing in for the GL entry point the
// patch pass draws with (glDrawRangeElements, reached through GLEW).
void installDrawCounter();
void resetDrawCount();
long drawCount();
