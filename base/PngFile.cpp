/*
 * Writes PNGs through libpng's stream interface and reads them back through its simplified one.
 * writePngFile passes writePng as the fill step of writeFileSafely, which owns the stream and
 * places the result. A refused write travels from pngWrite through png_error to pngError, which
 * stores the message and jumps back into writePng, where the structures are freed and false is
 * returned.
 */
#include "base/PngFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "base/SafeFile.h"

namespace {

// libpng reports through longjmp; the message is kept for the caller.
void pngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    // libpng requires that an error handler does not return, so control jumps to the setjmp in
    // writePng.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; a full disk should say so.
void pngWrite(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, length, file) != length) png_error(png, errno ? std::strerror(errno) : "Write Error");
}

}  // namespace

bool writePng(std::FILE* file, int width, int height, int channels, const unsigned char* pixels, std::string& error) {
    // Indexed by channels - 1: 3 channels picks entry 2, RGB.
    static const int colourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    if (width <= 0 || height <= 0 || !pixels || channels < 1 || channels > 4) {
        error = "no image";
        return false;
    }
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
    // Filled before setjmp, so a jump back finds the vector unchanged and the return frees it.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width * channels);
    // Zero on the first pass; a libpng error further down comes back here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // No flush function of ours: libpng's flushes the stream.
    png_set_write_fn(png, file, pngWrite, nullptr);
    png_set_IHDR(png, info, width, height, 8, colourTypes[channels - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePngFile(const std::string& path, int width, int height, const unsigned char* rgb, std::string& error) {
    if (width <= 0 || height <= 0 || !rgb) {
        error = "no image";
        return false;
    }
    return writeFileSafely(
        path, ExistingFile::Keep,
        [&](std::FILE* file, std::string& why) { return writePng(file, width, height, 3, rgb, why); }, error);
}

bool readPngFile(const std::string& path, int& width, int& height, std::string& rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Failure here leaves width, height and rgb untouched; a later failure does not.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    // With no background given, libpng composes transparent pixels onto this buffer, so the zero
    // fill makes them blend with black.
    rgb.assign(PNG_IMAGE_SIZE(image), '\0');
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}
