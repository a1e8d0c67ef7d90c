#pragma once
// WAV files for the sound tests: writing test tones and odd files, reading
// back what the wave output device recorded, and measuring tones in it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace wav {

inline void put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
inline void put32(std::string& s, uint32_t v) {
    put16(s, uint16_t(v & 0xFFFF));
    put16(s, uint16_t(v >> 16));
}
inline uint16_t get16(const std::string& s, size_t at) {
    return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8));
}
inline uint32_t get32(const std::string& s, size_t at) { return get16(s, at) | (uint32_t(get16(s, at + 2)) << 16); }

// A "fmt " chunk for PCM.
inline std::string fmtChunk(uint16_t channels, uint32_t rate, uint16_t bits) {
    std::string s = "fmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bits / 8);
    put16(s, uint16_t(channels * bits / 8));
    put16(s, bits);
    return s;
}

inline std::string chunk(const char* id, const std::string& body) {
    std::string s = id;
    put32(s, uint32_t(body.size()));
    return s + body;
}

inline std::string riff(const std::string& chunks) {
    std::string s = "RIFF";
    put32(s, uint32_t(4 + chunks.size()));
    return s + "WAVE" + chunks;
}

// Mono 16-bit samples of a sine wave at half of full scale.
inline std::string sineSamples(double frequency, double seconds, uint32_t rate = 44100) {
    std::string s;
    size_t count = size_t(seconds * rate + 0.5);
    for (size_t i = 0; i < count; ++i)
        put16(s, uint16_t(int16_t(std::lround(16383.0 * std::sin(2 * M_PI * frequency * double(i) / rate)))));
    return s;
}

inline std::string toneFile(double frequency, double seconds) {
    return riff(fmtChunk(1, 44100, 16) + chunk("data", sineSamples(frequency, seconds)));
}

inline void save(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 16-bit PCM recording split into channels, samples scaled to [-1, 1].
struct Recording {
    unsigned rate = 0;
    std::vector<std::vector<float>> channels;
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads a finished 16-bit PCM (plain or extensible) WAV file; empty on any
// other content.
inline Recording read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Recording r;
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return r;
    unsigned channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= s.size();) {
        std::string id = s.substr(at, 4);
        size_t length = get32(s, at + 4);
        size_t body = at + 8;
        if (id == "fmt " && body + 16 <= s.size()) {
            channels = get16(s, body + 2);
            r.rate = get32(s, body + 4);
            bits = get16(s, body + 14);
        } else if (id == "data" && channels > 0 && bits == 16) {
            length = std::min(length, s.size() - body);
            size_t frames = length / (2 * channels);
            r.channels.assign(channels, std::vector<float>(frames));
            for (size_t f = 0; f < frames; ++f)
                for (unsigned c = 0; c < channels; ++c)
                    r.channels[c][f] = float(int16_t(get16(s, body + 2 * (f * channels + c)))) / 32768.0f;
            return r;
        }
        at = body + length + (length & 1);
    }
    return r;
}

// Measurements over samples [from, to) of one channel.
inline double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Frequency from the count of upward zero crossings.
inline double zeroCrossingFrequency(const std::vector<float>& x, size_t from, size_t to, unsigned rate) {
    size_t first = 0, last = 0, count = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (count++ == 0) first = i;
            last = i;
        }
    return count > 1 ? double(count - 1) * rate / double(last - first) : 0.0;
}

// Amplitude of one frequency (Goertzel), scaled so a full-scale sine gives 1.
inline double toneLevel(const std::vector<float>& x, size_t from, size_t to, double frequency, unsigned rate) {
    double w = 2 * M_PI * frequency / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return to > from ? 2 * std::sqrt(std::max(power, 0.0)) / double(to - from) : 0.0;
}

// First frame where any channel rises above the level; frames() if none.
inline size_t onset(const Recording& r, float level = 0.01f) {
    for (size_t f = 0; f < r.frames(); ++f)
        for (const auto& ch : r.channels)
            if (std::fabs(ch[f]) > level) return f;
    return r.frames();
}

}  // namespace wav
