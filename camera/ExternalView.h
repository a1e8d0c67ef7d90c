#pragma once
// The debugging view that watches the main camera from a fixed point outside.

// Replaces the modelview matrix with the fixed outside viewpoint, looking
// from (200, 400, -150) down at 50 degrees. The main camera's projection and
// planes stay as they were, so culling still works from the main camera. The
// frame loop clears the colour and depth buffers right after this call.
void applyExternalView();
