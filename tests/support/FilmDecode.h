/*
 * Decodes the video stream of a film into RGB frames in memory, and measures how close such a
 * frame is to a reference picture. decodeFilm feeds the stream's packets to the decoder, collects
 * frames after each one, then drains what the decoder still holds. The film it returns owns its
 * pixels, so they outlive the FFmpeg objects.
 */
#pragma once
// A film read back through FFmpeg's own demuxer and decoder, for the film
// tests: its codec, size and every frame as RGB rows, top first.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <string>
#include <vector>

namespace test {

// What libavformat and libavcodec read back from an MP4: its codec, size and
// every frame as RGB.
struct DecodedFilm {
    std::string codec;
    int width = 0, height = 0;
    std::vector<std::vector<unsigned char>> frames;
    // Set when the file does not open or has no video stream; there are no frames then.
    std::string error;
};

inline DecodedFilm decodeFilm(const std::string& path) {
    DecodedFilm film;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        film.error = "not opened";
        return film;
    }
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        film.error = "no video stream";
        avformat_close_input(&format);
        return film;
    }
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    film.codec = avcodec_get_name(parameters->codec_id);
    film.width = parameters->width;
    film.height = parameters->height;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, parameters);
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    // Takes frames until the decoder has none ready: one packet may yield none or several, since
    // frames can be stored out of display order.
    auto take = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            // Reuses the scaler while size and pixel format stay the same and replaces it when
            // they change.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr);
            const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
            // Reads limited-range BT.601 and writes full-range RGB. The last three values are
            // brightness 0, then contrast and saturation of 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(scaler, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
            std::vector<unsigned char> rgb(size_t(frame->width) * frame->height * 3);
            uint8_t* out[1] = {rgb.data()};
            // Rows are packed without padding, 1920 bytes at a width of 640, whereas the decoder's
            // own rows may be padded.
            int stride[1] = {frame->width * 3};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, out, stride);
            film.frames.push_back(std::move(rgb));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        take();
    }
    // A null packet starts draining; without it the last frames, held back for reordering, would
    // be missing.
    avcodec_send_packet(codec, nullptr);
    take();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return film;
}

// Peak signal-to-noise ratio in decibels. Empty or unequal sizes give 0 and identical pictures 99,
// which avoids dividing by zero. If every byte is off by one, the mean square is 1 and the result
// about 48.1.
inline double psnr(const std::vector<unsigned char>& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // A plain char may be signed, and a byte of 200 would then read as -56.
        const double d = double(a[i]) - double(static_cast<unsigned char>(b[i]));
        sum += d * d;
    }
    const double mse = sum / a.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace test
