#pragma once
// One glyph of a bitmap font: its size and where it lies in the font texture.

struct FontGlyph {
    float dx, dy;
    float tx1, ty1;
    float tx2, ty2;
};
