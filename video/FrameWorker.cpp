/*
 * Hands frames to one background thread through a bounded queue. Push waits while the queue is
 * full, run() passes frames to consume_ in order, and used frames return through TakeBuffer. The
 * mutex guards the queue, spares and flags; each flag change wakes the waiters.
 */
#include "video/FrameWorker.h"

#include <utility>

// Depth 0 becomes 1, or Push would wait for room that cannot come. run() starts during
// construction, so thread_ must be declared after the members it uses.
FrameWorker::FrameWorker(Consume consume, std::size_t depth)
    : consume_(std::move(consume)), depth_(depth < 1 ? 1 : depth), thread_([this] { run(); }) {}

FrameWorker::~FrameWorker() { Stop(); }

FrameWorker::Frame FrameWorker::TakeBuffer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    Frame frame = std::move(spare_.back());
    spare_.pop_back();
    return frame;
}

bool FrameWorker::Push(Frame&& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || stopping_ || queue_.size() < depth_; });
    if (failed_ || stopping_ || finishing_) return false;
    queue_.push_back(std::move(frame));
    changed_.notify_all();
    return true;
}

bool FrameWorker::Finish(std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
    }
    // Joins without the lock, which the worker needs to drain the queue.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) error = error_;
    return !failed_ && !stopping_;
}

// Drops queued frames, but waits for one already in consume_.
void FrameWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void FrameWorker::run() {
    for (;;) {
        Frame frame;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty() || finishing_; });
            if (stopping_ || queue_.empty()) return;
            frame = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all();
        }
        std::string why;
        // Runs unlocked, so Push can queue meanwhile.
        const bool ok = consume_(frame, why);
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(frame));
        if (!ok) {
            failed_ = true;
            error_ = why.empty() ? "the frame could not be written" : why;
            queue_.clear();
            changed_.notify_all();
            return;
        }
    }
}
