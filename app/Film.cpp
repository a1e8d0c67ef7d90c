/*
 * Films the current flight into an MP4 or a folder of PNG frames. makeFilm first refuses what
 * cannot be made, then lets ViewerKept record the viewer's state, sets camera and terrain up for
 * the film and runs drawFrames through filmIntoFolder or filmIntoMp4. Each frame is drawn into an
 * OffscreenTarget, read back one frame later and pushed to a FrameWorker, whose consumer encodes
 * or writes it. The result travels back as an Outcome, with the reason for a failure in
 * FilmRun::error.
 */
#include "app/Film.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "app/App.h"
#include "app/AppState.h"
#include "app/BuildProgressView.h"
#include "base/AvailableMemory.h"
#include "base/PngFile.h"
#include "base/RegularFile.h"
#include "base/SafeFile.h"
#include "camera/Flight.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "render/GL.h"
#include "render/OffscreenTarget.h"
#include "terrain/Terrain.h"
#include "video/FrameWorker.h"
#include "video/Mp4Encoder.h"

namespace {

// Wall-clock seconds since it was made: the film's progress and its time
// left, without the frame timer's calibration.
class Stopwatch {
public:
    // The steady clock does not jump when the system time is set, so the time left cannot go wrong
    // that way.
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    void reset() { start_ = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Frames waiting for the encoding thread. Two keep it busy while the next
// frame is drawn; more would only hold memory, as the encoder at its
// settings is the faster of the two at every size (docs/benchmarks.md).
constexpr std::size_t QueuedFrames = 2;
// The progress bar is drawn into the window and swapped this often: a swap
// a frame would cost a film of small frames more than its drawing.
constexpr float ProgressSeconds = 0.25f;

std::string folderName(const std::string& name) {
    // The last character always stays: "shots//" becomes "shots", while "/" remains "/", which
    // filmRequestRefusal looks for.
    std::string folder = name;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string megabytes(double bytes) {
    char text[32];
    // Rounds up, so a need just over 10 MB reads as 11 MB.
    std::snprintf(text, sizeof text, "%.0f MB", std::ceil(bytes / (1024.0 * 1024.0)));
    return text;
}

std::string sizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

std::string timeText(double seconds) {
    // Rounded to whole seconds before the split, so 119.6 reads "2:00" and never "1:60". Minutes
    // run on past an hour: 3700 gives "61:40".
    const long long whole = std::llround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// What the film changes of the viewer for its frames, put back after it
// whatever became of it.
class ViewerKept {
public:
    // Must be made before the film touches camera or terrain, as it records what it finds. The
    // near distance is taken from requestedNear, the value the film's own setup call passes on as
    // well.
    explicit ViewerKept(Terrain& terrain) : terrain_(terrain) {
        const Camera& camera = AppState.camera;
        std::copy_n(camera.matrix, 16, matrix_);
        screenWidth_ = camera.screenWidth;
        screenHeight_ = camera.screenHeight;
        fov_ = camera.fov;
        near_ = camera.requestedNear;
        far_ = camera.farDist;
        glGetIntegerv(GL_VIEWPORT, viewport_);
        pixelBound_ = terrain.PixelErrorBound();
        useLoD_ = terrain.UsesLoD();
        distanceLoD_ = terrain.DistanceLoD();
    }
    // Runs on each way out of makeFilm's block, a failed target included. The levels are settled
    // last of the terrain calls, once camera, pixel bound and both LoD switches are the viewer's
    // again.
    ~ViewerKept() {
        Camera& camera = AppState.camera;
        std::copy_n(matrix_, 16, camera.matrix);
        camera.setup(screenWidth_, screenHeight_, fov_, near_, far_);
        terrain_.SetPixelErrorBound(pixelBound_, false);
        terrain_.SetUseLoD(useLoD_);
        terrain_.SetDistanceLoD(distanceLoD_);
        terrain_.SettleLevels();
        toWindow();
        // The read buffer belongs to the bound framebuffer, and GL_BACK is valid only for the
        // window's, so this has to follow toWindow.
        glReadBuffer(GL_BACK);
    }
    // The window's framebuffer and viewport, for the progress bar.
    void toWindow() const {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    }

private:
    Terrain& terrain_;
    float matrix_[16];
    unsigned screenWidth_, screenHeight_;
    float fov_, near_, far_;
    GLint viewport_[4] = {};
    float pixelBound_;
    bool useLoD_, distanceLoD_;
};

// The pose of the flight at the frame's time, kept inside the map and
// above its ground as every frame's camera is.
void placeCamera(long long index, int framesPerSecond) {
    // The time comes from the frame's index, not from a clock: at 30 frames per second frame 45
    // shows the flight at 1.5 s however long the drawing takes.
    const FlightPose pose = flightPoseAt(AppState.flight, filmFrameSeconds(index, framesPerSecond));
    Camera& camera = AppState.camera;
    camera.position = pose.position;
    setCameraAngles(camera, pose.heading, pose.pitch);
    clampCameraToTerrain();
    // Comes after the clamp, so that the levels are settled for the position really drawn.
    AppState.terrain->SettleLevels();
}

void drawFrame(const OffscreenTarget& target) {
    AppState.camera.apply();
    // Bound anew for each frame, as the progress bar switches to the window's framebuffer; it must
    // precede the clear, which would otherwise hit the window.
    target.Bind();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Terrain& terrain = *AppState.terrain;
    terrain.Cull();
    terrain.Render();
    drawLoadedTracks();
}

// Stopped is the user's Quit and is reported without "ERROR: "; Failed has its reason in
// FilmRun::error, or still in the worker until Finish hands it over.
enum class Outcome { Written, Stopped, Failed };

// Holds references only, apart from the count and the error text, so it must not outlive
// makeFilm's block, where kept and target live.
struct FilmRun {
    const FilmRequest& request;
    long long frames;
    const ViewerKept& kept;
    OffscreenTarget& target;
    std::string error;
};

// Draws every frame and hands it to `worker`; the film stops at Quit or at
// the worker's first failure.
Outcome drawFrames(FilmRun& run, FrameWorker& worker) {
    const FilmRequest& r = run.request;
    Stopwatch sinceStart, sinceProgress;
    char label[96];
    // Fetches the finished read of frame `index` and passes it to the worker. A driver failure
    // leaves its reason in run.error; a refused Push leaves none, and the callers then ask the
    // worker for it.
    auto handOver = [&](long long index) {
        FrameWorker::Frame frame = worker.TakeBuffer();
        frame.resize(run.target.FrameBytes());
        if (!run.target.FinishRead(static_cast<int>(index & 1), frame.data())) {
            run.error = "the driver could not hand the frame back";
            return false;
        }
        return worker.Push(std::move(frame));
    };
    for (long long i = 0; i < run.frames; ++i) {
        placeCamera(i, r.framesPerSecond);
        drawFrame(run.target);
        // Two read slots take turns, so each copy has the time of the next frame's drawing to
        // complete. Frame 0 goes to slot 0 and frame 1 to slot 1; then frame 0 is fetched, which
        // frees slot 0 for frame 2. Fetching later than one frame behind would overwrite a slot
        // still in use.
        run.target.StartRead(static_cast<int>(i & 1));
        if (i > 0 && !handOver(i - 1)) return Outcome::Failed;
        if (i == 0 || sinceProgress.elapsed() >= ProgressSeconds) {
            sinceProgress.reset();
            const double done = static_cast<double>(i + 1) / run.frames;
            // Assumes the rest goes at the average pace so far: 30 s for a quarter of the frames
            // makes 120 s in all, so 90 s left. The first frame alone says too little, hence the
            // "?".
            const double left = i == 0 ? 0 : sinceStart.elapsed() / done * (1 - done);
            std::snprintf(label, sizeof label, "Filming: frame %lld of %lld, %s left", i + 1, run.frames,
                          i == 0 ? "?" : timeText(left).c_str());
            run.kept.toWindow();
            showJobProgress(label, static_cast<float>(done));
            // Quit is looked at only when the bar has been drawn, so a stop may wait for
            // ProgressSeconds and the frame in hand.
            if (AppState.quit) return Outcome::Stopped;
        }
    }
    // The last frame has no successor to fetch it in the loop. With a single frame this is the
    // only hand-over, and filmFrameCount gives at least one.
    if (!handOver(run.frames - 1)) return Outcome::Failed;
    return Outcome::Written;
}

// A consumer that writes each frame as the next numbered PNG in `folder`.
FrameWorker::Consume pngFrames(const std::string& folder, int width, int height) {
    // Held by shared pointers because values captured by copy are const inside the lambda. Copies
    // of the consumer also share one counter, so the numbering goes on unbroken.
    auto rgb = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(width) * height * 3);
    auto next = std::make_shared<long long>(0);
    return [=](const FrameWorker::Frame& rgba, std::string& error) {
        // GL's rows run bottom up, a PNG's top down; the alpha is dropped.
        for (int y = 0; y < height; ++y) {
            // For a height of 4, picture rows 0 to 3 are taken from GL rows 3, 2, 1 and 0.
            const unsigned char* from = rgba.data() + static_cast<size_t>(height - 1 - y) * width * 4;
            unsigned char* to = rgb->data() + static_cast<size_t>(y) * width * 3;
            for (int x = 0; x < width; ++x, from += 4, to += 3) to[0] = from[0], to[1] = from[1], to[2] = from[2];
        }
        const std::string path = folder + "/" + filmFrameName((*next)++);
        return writePngFile(path, width, height, rgb->data(), error);
    };
}

Outcome filmIntoFolder(FilmRun& run) {
    const FilmRequest& r = run.request;
    // The frames gather in a temporary folder, which gets the film's name only when all of them
    // are written.
    std::string temporary;
    if (!makeTemporaryFolder(folderName(r.name), temporary, run.error)) return Outcome::Failed;
    Outcome outcome;
    {
        // The worker lives in a block of its own, so it is gone before the folder is renamed or
        // removed below.
        FrameWorker worker(pngFrames(temporary, r.width, r.height), QueuedFrames);
        outcome = drawFrames(run, worker);
        if (outcome == Outcome::Written) {
            if (!worker.Finish(run.error)) outcome = Outcome::Failed;
        } else {
            worker.Stop();
            // Finish is called after Stop only to fetch the reason the worker failed for, as a
            // refused Push gave none.
            if (outcome == Outcome::Failed) worker.Finish(run.error);
        }
    }
    if (outcome == Outcome::Written &&
        placeFile(temporary, folderName(r.name), ExistingFile::Keep, run.error) != Placement::Placed)
        outcome = Outcome::Failed;
    // Also reached when the frames were complete but the folder could not be placed, for instance
    // because the name was taken meanwhile.
    if (outcome != Outcome::Written) removeTemporaryFolder(temporary);
    return outcome;
}

Outcome filmIntoMp4(FilmRun& run) {
    const FilmRequest& r = run.request;
    // Kept outside the callback because writeFileSafely returns only true or false, which cannot
    // tell Quit from a failure. It starts as Failed for the case that the callback does not get as
    // far as drawing.
    Outcome outcome = Outcome::Failed;
    std::string writeError;
    const bool written = writeFileSafely(
        r.name, ExistingFile::Keep,
        [&](std::FILE* file, std::string& why) {
            // Declared before the worker, and so destroyed after it: the worker's consumer uses
            // the encoder by reference.
            Mp4Encoder encoder;
            if (!encoder.Open(file, r.width, r.height, r.framesPerSecond, why)) return false;
            FrameWorker worker(
                [&encoder](const FrameWorker::Frame& frame, std::string& error) {
                    return encoder.Encode(frame.data(), error);
                },
                QueuedFrames);
            outcome = drawFrames(run, worker);
            if (outcome == Outcome::Stopped) {
                worker.Stop();
                why = "stopped";
                return false;
            }
            // The worker's reason comes first: a frame it could not write
            // stops the drawing with no reason of its own.
            std::string workerError;
            // Called even when the drawing failed, since the worker may hold the cause.
            bool ok = worker.Finish(workerError);
            if (!ok) why = workerError;
            else if (outcome == Outcome::Failed) why = run.error, ok = false;
            // Only after the worker has finished: the queued frames must have gone through Encode
            // before the encoder is closed.
            if (ok) ok = encoder.Finish(why);
            if (!ok) {
                outcome = Outcome::Failed;
                // The safe write words a refused write by the errno it
                // sees, which is this thread's; the write was the worker's.
                if (encoder.RefusedWriteErrno()) errno = encoder.RefusedWriteErrno();
            }
            return ok;
        },
        writeError);
    // `written` decides, not `outcome`: the callback may have succeeded and writeFileSafely failed
    // afterwards, which leaves outcome at Written and the reason in writeError.
    if (written) return Outcome::Written;
    if (outcome == Outcome::Stopped) return Outcome::Stopped;
    run.error = writeError;
    return Outcome::Failed;
}

// Returns "" when the film fits in the memory left; otherwise the line names the limit and, where
// there is one, a smaller size that fits.
std::string memoryRefusal(const FilmRequest& r) {
    const bool folder = filmIsFolder(r.name);
    const double need = filmMemoryBytes(r.width, r.height, folder);
    const MemoryRoom room = memoryRoom();
    if (need <= room.bytes) return "";
    std::string line = "ERROR: Film " + r.name + " not made: " + sizeText(r.width, r.height) + " needs " +
                       megabytes(need) + ", more than the " + megabytes(room.bytes) + " of " +
                       memoryLimitName(room.limit) + " left";
    int w = 0, h = 0;
    if (filmSizeThatFits(r.width, r.height, folder, room.bytes, w, h))
        line += ": give " + sizeText(w, h) + " or less\n";
    else
        line += ": no film size fits\n";
    return line;
}

}  // namespace

bool filmIsFolder(const std::string& name) { return !name.empty() && name.back() == '/'; }

std::string filmRequestRefusal(const FilmRequest& r) {
    const bool folder = filmIsFolder(r.name);
    std::string lowered = r.name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Tested on the lowered copy, so "Film.MP4" passes and keeps its spelling. The length test
    // refuses a bare ".mp4".
    const bool mp4 = lowered.size() > 4 && lowered.compare(lowered.size() - 4, 4, ".mp4") == 0;
    if (!folder && !mp4)
        return "ERROR: Film " + r.name + " not made: the name must end in .mp4 (a video) or / (a folder of PNG frames)\n";
    if (folder && folderName(r.name) == "/")
        return "ERROR: Film " + r.name + " not made: give a folder of its own for the frames\n";
    if (r.width < kLeastFilmSide || r.height < kLeastFilmSide || r.width > kMostFilmWidth ||
        r.height > kMostFilmHeight)
        return "ERROR: Film size " + sizeText(r.width, r.height) + " refused: from " +
               sizeText(kLeastFilmSide, kLeastFilmSide) + " to " + sizeText(kMostFilmWidth, kMostFilmHeight) +
               " pixels\n";
    if (!folder && (r.width % 2 || r.height % 2))
        return "ERROR: Film size " + sizeText(r.width, r.height) +
               " refused: an H.264 film needs an even width and height\n";
    if (r.framesPerSecond < 1 || r.framesPerSecond > kMostFramesPerSecond)
        return "ERROR: Film rate " + std::to_string(r.framesPerSecond) + " refused: from 1 to " +
               std::to_string(kMostFramesPerSecond) + " frames per second\n";
    return "";
}

long long filmFrameCount(double seconds, int framesPerSecond) {
    // Written as a negation so that a NaN duration also gives one frame.
    if (!(seconds > 0) || framesPerSecond <= 0) return 1;
    // 2.5 s at 30 frames per second make 75 frames, numbered 0 to 74; the last shows 2.467 s, just
    // before the flight's end.
    const double frames = std::round(seconds * framesPerSecond);
    // Capped before the cast, as converting a double beyond the range of long long is undefined.
    // makeFilm refuses such counts anyway.
    return frames < 1 ? 1 : frames > 1e15 ? static_cast<long long>(1e15) : static_cast<long long>(frames);
}

double filmFrameSeconds(long long index, int framesPerSecond) {
    return framesPerSecond > 0 ? static_cast<double>(index) / framesPerSecond : 0;
}

std::string filmFrameName(long long index) {
    char name[32];
    // Padding with zeros keeps the files in film order when sorted by name. At most
    // kMostFilmFrames frames means a last index of 99998, still five digits.
    std::snprintf(name, sizeof name, "frame%05lld.png", index);
    return name;
}

double filmMemoryBytes(int width, int height, bool folder) {
    const double pixels = static_cast<double>(width) * height;
    // Four bytes a pixel for RGBA: at 1920 x 1080 each buffer held is 8294400 bytes.
    const double frames = static_cast<double>(FrameWorker::BuffersHeld(QueuedFrames)) * pixels * 4;
    // The PNG writer converts each frame to RGB rows of its own.
    const double writer = folder ? pixels * 3 : mp4EncoderBytes(width, height);
    return OffscreenTarget::DriverBytes(width, height) + frames + writer;
}

// Tries the asked size, then sizes 3 percent smaller each time, and takes the first that fits. The
// outputs are left untouched when it returns false.
bool filmSizeThatFits(int width, int height, bool folder, double roomBytes, int& fitWidth, int& fitHeight) {
    const int step = folder ? 1 : 2;
    for (double scale = 1;; scale *= 0.97) {
        // Scaled from the asked size each time, so rounding does not add up and the shape is kept.
        // The division drops to a multiple of step: 1920 x 1080 at 0.97 gives 1862 x 1046 for an
        // MP4, 1862 x 1047 for a folder.
        int w = static_cast<int>(width * scale) / step * step;
        int h = static_cast<int>(height * scale) / step * step;
        // Also what ends the loop when nothing fits, as the scale goes on shrinking.
        if (w < kLeastFilmSide || h < kLeastFilmSide) return false;
        if (filmMemoryBytes(w, h, folder) <= roomBytes) {
            fitWidth = w;
            fitHeight = h;
            return true;
        }
    }
}

// The checks run before anything is drawn or written, and each refusal prints one line. Later
// steps rely on them: a loaded map, two keyframes and a valid size and rate.
bool makeFilm(const FilmRequest& r) {
    const std::string refused = filmRequestRefusal(r);
    if (!refused.empty()) {
        Console::Print(refused);
        return false;
    }
    Terrain* terrain = AppState.terrain.get();
    if (!terrain || !terrain->HasMap()) {
        Console::Print("ERROR: Film " + r.name + " not made: no map is loaded (terloadmap or tercreatemap)\n");
        return false;
    }
    if (AppState.flight.keys.size() < 2) {
        Console::Print("ERROR: Film " + r.name + " not made: the flight needs two keyframes or more (flightkey)\n");
        return false;
    }
    const bool folder = filmIsFolder(r.name);
    // An early answer that saves a long film for nothing; ExistingFile::Keep guards the name again
    // when the film is put in place.
    if (nameExists(folder ? folderName(r.name) : r.name)) {
        Console::Print("ERROR: Film " + r.name + " exists, not overwriting it\n");
        return false;
    }
    const double seconds = flightDuration(AppState.flight);
    const long long frames = filmFrameCount(seconds, r.framesPerSecond);
    if (frames > kMostFilmFrames) {
        Console::Print("ERROR: Film " + r.name + " not made: " + std::to_string(frames) + " frames, at most " +
                       std::to_string(kMostFilmFrames) + ": give fewer frames per second\n");
        return false;
    }
    const std::string memory = memoryRefusal(r);
    if (!memory.empty()) {
        Console::Print(memory);
        return false;
    }
    if (!folder && !haveH264Encoder()) {
        Console::Print("ERROR: Film " + r.name +
                       " not made: this FFmpeg has no H.264 encoder (libavcodec without libx264)\n");
        return false;
    }

    char line[160];
    std::snprintf(line, sizeof line, "Filming %lld frames of %s at %d fps (%.2f s of flight) into ", frames,
                  sizeText(r.width, r.height).c_str(), r.framesPerSecond, seconds);
    // The name is joined on outside the fixed buffer, so a long one is not cut.
    Console::Print(line + r.name + "\n");
    Outcome outcome;
    std::string error;
    Stopwatch took;
    {
        // Declared first, so it is destroyed last: the target is released before the viewer's
        // state comes back. It also precedes Create, whose early return still restores the viewer.
        ViewerKept kept(*terrain);
        OffscreenTarget target;
        if (!target.Create(r.width, r.height, error)) {
            Console::Print("ERROR: Film " + r.name + " not made: " + error + "\n");
            return false;
        }
        // Only the size changes; field of view and both distances stay the viewer's.
        AppState.camera.setup(static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), AppState.camera.fov,
                              AppState.camera.requestedNear, AppState.camera.farDist);
        terrain->SetUseLoD(true);
        terrain->SetDistanceLoD(false);
        // One pixel of error at the film's size, whatever bound the viewer runs with.
        terrain->SetPixelErrorBound(1, false);
        terrain->ForgetLevels();
        FilmRun run{r, frames, kept, target, {}};
        outcome = folder ? filmIntoFolder(run) : filmIntoMp4(run);
        // Copied out because run ends with this block, while the message is printed after the
        // viewer is restored.
        error = run.error;
    }
    const double elapsed = took.elapsed();
    if (outcome == Outcome::Stopped) {
        Console::Print("Film " + r.name + " stopped (Quit): nothing written\n");
        return false;
    }
    if (outcome == Outcome::Failed) {
        Console::Print("ERROR: Film " + r.name + " not written: " + (error.empty() ? "unknown error" : error) +
                       "\n");
        return false;
    }
    // 600 frames in 30 s give 50.0 ms a frame; frames is at least 1, so the division holds.
    std::snprintf(line, sizeof line, ": %lld frames of %s at %d fps in %.1f s (%.1f ms a frame)\n", frames,
                  sizeText(r.width, r.height).c_str(), r.framesPerSecond, elapsed, 1000 * elapsed / frames);
    Console::Print("Film " + r.name + " written" + line);
    return true;
}
