#pragma once
// The debugging view that watches the main camera from a fixed point outside.

// Replaces the modelview matrix with the fixed outside viewpoint and clears
// the colour and depth buffers. The main camera's planes stay as they were.
void applyExternalView();
