/*
 * Writes and reads 8-bit RGB PNG files through libpng, with rows tightly packed and the first row
 * first. Writing goes to a temporary file beside the target, is flushed to disk, and only then
 * gets the final name, so a failed write leaves nothing under that name. Reading uses libpng's
 * simplified API, which needs no jump handling of its own.
 */
#include "render/PngFile.h"

#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// libpng reports through longjmp; the message is kept for the caller.
void pngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    // libpng requires that an error handler never return; the jump lands at the setjmp in encode.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Everything between the open file and libpng's structures; false with
// `error` set when libpng or the stream failed.
bool encode(FILE* file, int width, int height, const unsigned char* rgb, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // Built before setjmp, so that a jump back finds the vector complete and the return frees it.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/", where a length of 0 would
    // have given an empty name.
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

bool writePngFile(const std::string& path, int width, int height, const unsigned char* rgb, std::string& error) {
    if (width <= 0 || height <= 0 || !rgb) {
        error = "no image";
        return false;
    }
    // Same directory as the target, because a hard link cannot cross file systems. mkstemp
    // replaces the X's in place, so the string then holds the real name.
    std::string temporary = directoryOf(path) + "/.veln-png-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        error = std::strerror(errno);
        // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose closes
        // it.
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    bool ok = encode(file, width, height, rgb, error);
    // A full disk shows at the flush or the close, not always in libpng.
    if (std::fflush(file) != 0 || fsync(fd) != 0) {
        // An earlier message from encode is kept, being nearer the cause.
        if (ok) error = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    // link() refuses an existing name, which a rename would replace.
    if (ok && link(temporary.c_str(), path.c_str()) != 0) {
        error = errno == EEXIST ? "the file exists" : std::strerror(errno);
        ok = false;
    }
    // After a successful link the data stays reachable under `path`; after a failure this removes
    // the partial file.
    unlink(temporary.c_str());
    return ok;
}

bool readPngFile(const std::string& path, int& width, int& height, std::string& rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    // Three bytes a pixel: a 4 x 2 image takes 24.
    rgb.assign(PNG_IMAGE_SIZE(image), '\0');
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}
