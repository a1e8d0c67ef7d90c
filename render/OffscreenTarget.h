#pragma once
// A picture drawn off the screen: a framebuffer of its own size (whatever
// the window's), with the depth the scene is drawn with (render/DepthSetup:
// float depth when it is reversed), and its colour read back through two
// pixel buffers in turn, so that reading frame n overlaps drawing frame n+1
// rather than stalling it.
#include <cstddef>
#include <string>

#include "render/GL.h"

class OffscreenTarget {
public:
    OffscreenTarget() = default;
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // Makes the framebuffer and the pixel buffers; false with `error` (no
    // line end) when the driver refuses the size or runs out of memory,
    // nothing kept then and no GL error left behind.
    bool Create(int width, int height, std::string& error);
    void Release();

    // Binds the framebuffer with a viewport of its size.
    void Bind() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes of one frame read back: RGBA, rows bottom first.
    std::size_t FrameBytes() const { return static_cast<std::size_t>(width_) * height_ * 4; }

    // Starts reading what was drawn into pixel buffer `slot` (0 or 1).
    void StartRead(int slot);
    // Copies what StartRead(slot) read into `out` (FrameBytes() bytes);
    // false when the driver could not map it.
    bool FinishRead(int slot, unsigned char* out);

    // Memory the driver holds for a target of this size: colour, depth, the
    // two pixel buffers and the driver's own (software GL keeps them all in
    // system memory; measured, see OffscreenTarget.cpp).
    static double DriverBytes(int width, int height);
    // The largest width and height the driver's framebuffers take.
    static void MaxSize(int& width, int& height);

private:
    int width_ = 0, height_ = 0;
    GLuint framebuffer_ = 0, colour_ = 0, depth_ = 0;
    GLuint pixels_[2] = {0, 0};
};
