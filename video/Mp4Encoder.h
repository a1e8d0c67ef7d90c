#pragma once
// H.264 video in an MP4 file, through FFmpeg's libraries (libavformat,
// libavcodec with libx264, libswscale), written into a stream the caller
// opened: the film goes through base/SafeFile.h like every other file, so a
// film stopped or refused by the disk leaves nothing behind. The stream must
// be seekable (the MP4 index is written at the end and the header patched).
// One encoder is used from one thread at a time.
#include <cstdio>
#include <memory>
#include <string>

class Mp4Encoder {
public:
    Mp4Encoder();
    ~Mp4Encoder();
    Mp4Encoder(const Mp4Encoder&) = delete;
    Mp4Encoder& operator=(const Mp4Encoder&) = delete;

    // Sets up a film of `width` x `height` (both even) at `framesPerSecond`.
    // On failure `error` says why (no line end).
    bool Open(std::FILE* file, int width, int height, int framesPerSecond, std::string& error);
    // One frame of width x height RGBA pixels, rows bottom first as GL reads
    // them; the frame's time is the next step of 1 / framesPerSecond.
    bool Encode(const unsigned char* rgba, std::string& error);
    // Drains the encoder and writes the MP4's index. The stream stays open.
    bool Finish(std::string& error);
    // The system's error of the first write the stream refused (0 for
    // none). The writes run on the thread that encodes, whose errno is its
    // own: a caller on another thread hands this on.
    int RefusedWriteErrno() const;
    // Frames handed to the muxer so far.
    long long PacketsWritten() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Memory the encoder holds for a film of this size at its settings, in bytes:
// its lookahead and reference pictures, the converted picture and the
// muxer's buffers (measured, see Mp4Encoder.cpp). The frames queued for it
// are the caller's to count.
double mp4EncoderBytes(int width, int height);

// Whether libavcodec offers an H.264 encoder.
bool haveH264Encoder();
