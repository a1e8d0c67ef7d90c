#pragma once
// Frames handed from the thread that draws them to one that encodes and
// writes them, so that a film's encoding runs beside its drawing instead of
// after each frame. The queue is bounded: the drawing thread waits once
// `depth` frames wait, which bounds the memory a film holds (FrameWorker::
// BuffersHeld). The consumer runs on the worker thread only and must not
// log: it reports a failure by returning false with a reason, which stops
// the worker; Push says so from then on and Finish hands the reason over.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FrameWorker {
public:
    using Frame = std::vector<unsigned char>;
    using Consume = std::function<bool(const Frame& frame, std::string& error)>;

    // Starts the thread; `depth` is at least 1.
    FrameWorker(Consume consume, std::size_t depth);
    // Stops without consuming what still waits.
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // A buffer for the next frame: one the worker is done with when there
    // is one, so a film allocates its buffers once.
    Frame TakeBuffer();
    // Queues a frame, waiting while the queue is full; false (the frame
    // dropped) once the consumer has failed.
    bool Push(Frame&& frame);
    // Waits for every queued frame to be consumed and ends the thread; true
    // when each was. Otherwise `error` is the consumer's reason.
    bool Finish(std::string& error);
    // Ends the thread as soon as the frame being consumed is done; what
    // still waits is dropped.
    void Stop();

    // The most frame buffers a worker of this depth holds at once: the
    // queue, the one being consumed and the one the drawing thread fills.
    static std::size_t BuffersHeld(std::size_t depth) { return depth + 2; }

private:
    void run();

    Consume consume_;
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Frame> queue_;
    std::vector<Frame> spare_;
    bool finishing_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::string error_;
    std::thread thread_;
};
