#include "video/Mp4Encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstring>

namespace {

// libx264 at this preset and quality: a film of a terrain flight decodes to
// 35 to 38 dB of the frames drawn at 320 x 240 and 640 x 360 on a random map
// with the detail texture (quality 8 gives no more: what is left is the
// chroma's 4:2:0, which every player takes), and at 1920 x 1080 the encoder
// keeps up with llvmpipe's drawing.
constexpr const char* Preset = "veryfast";
constexpr const char* Quality = "16";
// A fixed number of encoder threads: the film's bytes and the encoder's
// memory then do not depend on the machine's cores.
constexpr int EncoderThreads = 4;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// What the muxer writes through: the caller's stream, and the first
// system error a write met.
struct Output {
    std::FILE* file = nullptr;
    int refused = 0;
};

// The muxer's writes land in the caller's stream; a refused write (a full
// disk, a file-size limit) comes back as the system's error.
int writePacket(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<Output*>(opaque);
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, static_cast<size_t>(size), out->file) != static_cast<size_t>(size)) {
        const int code = errno ? errno : EIO;
        if (!out->refused) out->refused = code;
        return AVERROR(code);
    }
    return size;
}

int64_t seekStream(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<Output*>(opaque)->file;
    if (whence & AVSEEK_SIZE) {
        const off_t here = ::ftello(file);
        if (here < 0 || ::fseeko(file, 0, SEEK_END) != 0) return AVERROR(errno ? errno : EIO);
        const off_t size = ::ftello(file);
        if (::fseeko(file, here, SEEK_SET) != 0) return AVERROR(errno ? errno : EIO);
        return size;
    }
    whence &= ~AVSEEK_FORCE;
    if (::fseeko(file, offset, whence) != 0) return AVERROR(errno ? errno : EIO);
    return ::ftello(file);
}

const AVCodec* h264Encoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    return codec ? codec : avcodec_find_encoder(AV_CODEC_ID_H264);
}

}  // namespace

struct Mp4Encoder::Parts {
    Output output;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    int width = 0, height = 0;
    int64_t nextPts = 0;
    long long packets = 0;
    bool headerWritten = false;

    ~Parts() {
        av_packet_free(&packet);
        av_frame_free(&picture);
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        if (format) avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Hands every packet the encoder has ready to the muxer.
    bool drain(std::string& error) {
        for (;;) {
            int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                error = "the encoder failed: " + avError(got);
                return false;
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            int wrote = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            if (wrote < 0) {
                error = avError(wrote);
                return false;
            }
            ++packets;
        }
    }
};

Mp4Encoder::Mp4Encoder() = default;
Mp4Encoder::~Mp4Encoder() = default;

bool haveH264Encoder() { return h264Encoder() != nullptr; }

bool Mp4Encoder::Open(std::FILE* file, int width, int height, int framesPerSecond, std::string& error) {
    parts_ = std::make_unique<Parts>();
    Parts& p = *parts_;
    // The libraries' own messages would go to standard error; every failure
    // comes back here as a code and is worded by the caller.
    av_log_set_level(AV_LOG_QUIET);
    if (!file || width <= 0 || height <= 0 || width % 2 || height % 2 || framesPerSecond <= 0) {
        error = "an H.264 film needs an even width and height";
        return false;
    }
    const AVCodec* encoder = h264Encoder();
    if (!encoder) {
        error = "this FFmpeg has no H.264 encoder (libavcodec without libx264)";
        return false;
    }
    p.width = width;
    p.height = height;
    p.output.file = file;
    int result = avformat_alloc_output_context2(&p.format, nullptr, "mp4", nullptr);
    if (result < 0 || !p.format) {
        error = "no MP4 muxer: " + avError(result);
        return false;
    }
    constexpr int IoBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
    p.io = buffer ? avio_alloc_context(buffer, IoBufferSize, 1, &p.output, nullptr, writePacket, seekStream) : nullptr;
    if (!p.io) {
        av_free(buffer);
        error = "out of memory";
        return false;
    }
    p.format->pb = p.io;
    p.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    p.codec = avcodec_alloc_context3(encoder);
    p.packet = av_packet_alloc();
    p.picture = av_frame_alloc();
    if (!p.codec || !p.packet || !p.picture) {
        error = "out of memory";
        return false;
    }
    AVCodecContext& c = *p.codec;
    c.width = width;
    c.height = height;
    c.time_base = AVRational{1, framesPerSecond};
    c.framerate = AVRational{framesPerSecond, 1};
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.gop_size = 2 * framesPerSecond;
    c.thread_count = EncoderThreads;
    // What the scaler below produces, said in the stream so that players
    // turn it back into the same colours.
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_SMPTE170M;
    c.color_primaries = AVCOL_PRI_SMPTE170M;
    c.color_trc = AVCOL_TRC_SMPTE170M;
    if (p.format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c.priv_data, "preset", Preset, 0);
    av_opt_set(c.priv_data, "crf", Quality, 0);
    result = avcodec_open2(p.codec, encoder, nullptr);
    if (result < 0) {
        error = "the H.264 encoder refused " + std::to_string(width) + " x " + std::to_string(height) + ": " +
                avError(result);
        return false;
    }
    p.stream = avformat_new_stream(p.format, nullptr);
    if (!p.stream || avcodec_parameters_from_context(p.stream->codecpar, p.codec) < 0) {
        error = "out of memory";
        return false;
    }
    p.stream->time_base = c.time_base;
    p.stream->avg_frame_rate = c.framerate;

    p.picture->format = c.pix_fmt;
    p.picture->width = width;
    p.picture->height = height;
    if (av_frame_get_buffer(p.picture, 0) < 0) {
        error = "out of memory";
        return false;
    }
    p.scaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P, // Chroma averaged over its 2 x 2 pixels from the full-resolution input
    // rather than point-sampled: 0.5 to 1 dB nearer the drawn frames.
                              SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                              nullptr, nullptr, nullptr);
    if (!p.scaler) {
        error = "no colour conversion from RGBA to YUV 4:2:0";
        return false;
    }
    // Full-range RGB to limited-range BT.601, as the stream says.
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(p.scaler, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);

    result = avformat_write_header(p.format, nullptr);
    if (result < 0) {
        error = avError(result);
        return false;
    }
    p.headerWritten = true;
    return true;
}

bool Mp4Encoder::Encode(const unsigned char* rgba, std::string& error) {
    if (!parts_ || !parts_->headerWritten || !rgba) {
        error = "the film is not open";
        return false;
    }
    Parts& p = *parts_;
    int result = av_frame_make_writable(p.picture);
    if (result < 0) {
        error = "out of memory";
        return false;
    }
    // GL's rows run bottom up: the last row first, with a negative stride.
    const int stride = 4 * p.width;
    const uint8_t* source[1] = {rgba + static_cast<size_t>(p.height - 1) * stride};
    const int strides[1] = {-stride};
    sws_scale(p.scaler, source, strides, 0, p.height, p.picture->data, p.picture->linesize);
    p.picture->pts = p.nextPts++;
    result = avcodec_send_frame(p.codec, p.picture);
    if (result < 0) {
        error = "the encoder failed: " + avError(result);
        return false;
    }
    return p.drain(error);
}

bool Mp4Encoder::Finish(std::string& error) {
    if (!parts_ || !parts_->headerWritten) {
        error = "the film is not open";
        return false;
    }
    Parts& p = *parts_;
    int result = avcodec_send_frame(p.codec, nullptr);
    if (result < 0 && result != AVERROR_EOF) {
        error = "the encoder failed: " + avError(result);
        return false;
    }
    if (!p.drain(error)) return false;
    result = av_write_trailer(p.format);
    p.headerWritten = false;
    if (result < 0) {
        error = avError(result);
        return false;
    }
    avio_flush(p.io);
    if (p.io->error < 0) {
        error = avError(p.io->error);
        return false;
    }
    return true;
}

int Mp4Encoder::RefusedWriteErrno() const { return parts_ ? parts_->output.refused : 0; }

long long Mp4Encoder::PacketsWritten() const { return parts_ ? parts_->packets : 0; }

double mp4EncoderBytes(int width, int height) {
    // The growth of the peak resident set over a film of 90 frames at these
    // settings (bench/bench_film_memory, a fresh process per size):
    //   320 x 240 20.2 MB, 640 x 360 38.1 MB, 1280 x 720 119.1 MB,
    //   1920 x 1080 241.3 MB, 3840 x 2160 835.9 MB.
    // 24 MB and 110 bytes a pixel lie at or above each of them, within 1 %
    // from 1280 x 720 to 1920 x 1080 and 7 % at 3840 x 2160.
    const double pixels = static_cast<double>(width) * height;
    return 24 * 1024.0 * 1024.0 + pixels * 110.0;
}
