/*
 * Converts between PNG or JPEG bytes and premultiplied ARGB bitmaps with libpng and libjpeg. A
 * decoder reads the header, takes a whole shrink factor from reductionFactor, checks the sizes
 * against the limits and then converts row by row; PNG rows are averaged in shrinkRow, while JPEG
 * leaves the shrinking to libjpeg. Except in encodePng, library errors arrive through callbacks
 * that longjmp back into the calling function, which frees the library's objects there. For this
 * reason vectors and strings are declared before setjmp, and a decoder fills its output only at
 * the end.
 */
#include "platform/ui/ImageCodec.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>

#include "platform/base/GccFalsePositive.h"

namespace qv::image_codec {

namespace {

// Adding 127 rounds to the nearest value: 200 at alpha 128 is (25600 + 127) / 255 = 100. Alpha 255
// leaves a colour as it is, and no result exceeds the alpha.
uint32_t premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    auto m = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
    return (uint32_t(a) << 24) | (m(r) << 16) | (m(g) << 8) | m(b);
}

// Half the alpha is added to round, but eight bits lose detail: 100 at alpha 128 gives (25500 +
// 64) / 128 = 199, where 200 may have gone in. Alpha 0 gives black, and a channel larger than its
// alpha is held at 255.
void unpremultiply(uint32_t p, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) {
    a = p >> 24;
    auto u = [a](uint32_t c) -> uint8_t {
        return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    };
    r = u((p >> 16) & 0xFF);
    g = u((p >> 8) & 0xFF);
    b = u(p & 0xFF);
}

// Limits each side of the bitmap that comes out, so a larger picture can still pass when it is
// reduced enough.
constexpr int kMaxSide = 16384;

// mgr must stay the first member: libjpeg holds only a pointer to it, and jpegErrorExit casts that
// pointer back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The message is formatted before the jump,
// while cinfo still holds the error's details.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Takes the place of libjpeg's own handler, which would print warnings to stderr.
void jpegSilence(j_common_ptr, int) {}

// Serves libpng as both its input and its error target: pngRead moves position on, and
// pngErrorExit leaves the message and jumps.
struct PngReader {
    std::span<const uint8_t> data;
    size_t position = 0;
    jmp_buf jump;
    std::string message;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // Comparing with what is left, instead of adding length to position, cannot overflow; position
    // stays within the data, so the subtraction cannot wrap. png_error does not return, so the
    // copy below runs only when the bytes are there.
    if (length > r->data.size() - r->position) png_error(png, "data ends early");
    std::memcpy(out, r->data.data() + r->position, length);
    r->position += length;
}

void pngErrorExit(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    r->message = message ? message : "";
    longjmp(r->jump, 1);
}

void pngSilence(png_structp, png_const_charp) {}

// The largest whole factor by which a w x h picture can shrink and still
// hold what the caller needs.
int reductionFactor(uint32_t w, uint32_t h, const DecodeFit& fit) {
    // No wanted size means no reduction. Zero picture sizes must be caught here too, since
    // decodePng calls this before it turns them down.
    if (fit.width <= 0 || fit.height <= 0 || w == 0 || h == 0) return 1;
    const double sx = double(fit.width) / w, sy = double(fit.height) / h;
    // For 4000 x 3000 into 1000 x 1000 the ratios are 0.25 and 0.333. Covering takes the larger,
    // factor 3, and gives 1334 x 1000; fitting takes the smaller, factor 4, and gives 1000 x 750.
    const double scale = fit.cover ? std::max(sx, sy) : std::min(sx, sy);
    if (scale >= 1) return 1;
    // Rounding down keeps the result at least as large as needed: 2.9 gives 2. The small addend
    // stops a ratio that should be exactly 3 from falling to 2 through floating-point error.
    return std::max(1, static_cast<int>(std::floor(1 / scale + 1e-9)));
}

// Sets the reader to give every row as 8-bit RGBA, whatever the stored
// form; the number of passes to read (more than one when interlaced).
int readAsRgba(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    // Expands palettes to RGB, small grey depths to 8 bits and a tRNS chunk to an alpha channel.
    // The filler alpha below is therefore added only when the picture has neither alpha nor tRNS.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Must come before png_read_update_info, which applies the chosen transformations to the row
    // size that decodePng checks afterwards.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

// Row y (of h, w RGBA pixels) premultiplied into pixels, averaged k by k:
// its pixels add to the sums of their blocks (four a block), and the last
// row of a block of rows writes their means and clears the sums.
void shrinkRow(const uint8_t* row, uint32_t y, uint32_t w, uint32_t h, int k, std::vector<uint32_t>& sums,
               std::vector<uint32_t>& pixels) {
    if (k == 1) {
        for (uint32_t x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] = premultiply(row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]);
        return;
    }
    for (uint32_t x = 0; x < w; ++x) {
        // Premultiplying before summing weights each colour by its alpha, so the hidden colour of
        // clear pixels does not tint the mean.
        const uint32_t p = premultiply(row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]);
        uint32_t* s = &sums[size_t(x / k) * 4];
        s[0] += p >> 24, s[1] += (p >> 16) & 0xFF, s[2] += (p >> 8) & 0xFF, s[3] += p & 0xFF;
    }
    // Blocks at the bottom and right may be smaller. With w = h = 10 and k = 4, row 9 closes the
    // last block with 9 % 4 + 1 = 2 rows, and the third block across has min(4, 10 - 8) = 2
    // columns, so its sums are divided by 4 and not 16.
    if ((y + 1) % k == 0 || y + 1 == h) {
        const uint32_t ow = (w + k - 1) / k;
        const uint32_t blockRows = y % k + 1;
        for (uint32_t ox = 0; ox < ow; ++ox) {
            const uint32_t n = blockRows * std::min<uint32_t>(k, w - ox * k);
            const uint32_t* s = &sums[size_t(ox) * 4];
            auto avg = [n](uint32_t v) { return (v + n / 2) / n; };
            pixels[size_t(y / k) * ow + ox] = (avg(s[0]) << 24) | (avg(s[1]) << 16) | (avg(s[2]) << 8) | avg(s[3]);
        }
        // The next block of rows starts from zero; this relies on rows arriving from top to
        // bottom.
        std::fill(sums.begin(), sums.end(), 0);
    }
}

}  // namespace

// The objects the jump's handler uses all live in memory, declared before
// setjmp; GCC's -Wclobbered names a variable of an inlined std algorithm.
QV_GCC_FALSE_POSITIVE("-Wclobbered")
bool decodePng(std::span<const uint8_t> data, Bitmap& out, std::string& error, const DecodeFit& fit) {
    // Everything with a destructor lives outside the jump's reach.
    PngReader reader;
    reader.data = data;
    std::vector<uint8_t> rows;
    std::vector<uint32_t> sums;
    std::vector<uint32_t> pixels;
    std::vector<png_bytep> pointers;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, pngErrorExit, pngSilence);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "out of memory";
        return false;
    }
    // The direct call gives 0 and goes on; an error raised by a later libpng call comes back here
    // with 1. It must be set before any such call, or the jump would have nowhere to land.
    if (setjmp(reader.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = reader.message.empty() ? "broken PNG data" : "broken PNG data: " + reader.message;
        return false;
    }
    png_set_read_fn(png, &reader, pngRead);
    // The declared size is checked below, before any pixel is read.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int k = reductionFactor(w, h, fit);
    // Rounded up, so a partial block at the edge still gets a pixel: 10 wide by 4 gives 3.
    const uint32_t ow = (w + k - 1) / k, oh = (h + k - 1) / k;
    // An interlaced picture is held whole before it is reduced.
    const uint64_t held = png_get_interlace_type(png, info) == PNG_INTERLACE_NONE ? uint64_t(ow) * oh : uint64_t(w) * h;
    // Products are taken in 64 bits so that large declared sizes cannot wrap. With k = 4, a plain
    // 4000 x 3000 picture counts as 750,000 pixels against fit.maxPixels, an interlaced one as its
    // full 12,000,000.
    if (w == 0 || h == 0 || uint64_t(w) * h > uint64_t(kMaxPixels) || ow > uint32_t(kMaxSide) ||
        oh > uint32_t(kMaxSide) || (fit.maxPixels > 0 && held > uint64_t(fit.maxPixels))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "PNG size out of range";
        return false;
    }
    const int passes = readAsRgba(png, info);
    // shrinkRow reads four bytes a pixel, so any other row size is sent to the handler above as
    // broken data.
    if (png_get_rowbytes(png, info) != size_t(w) * 4) longjmp(reader.jump, 1);
    pixels.resize(size_t(ow) * oh);
    if (passes > 1) {
        // An interlaced picture is complete only after its last pass.
        rows.resize(size_t(w) * 4 * h);
        pointers.resize(h);
        // png_read_image wants a pointer for each row and runs all the passes over them itself.
        for (uint32_t y = 0; y < h; ++y) pointers[y] = rows.data() + size_t(y) * w * 4;
        png_read_image(png, pointers.data());
    } else {
        rows.resize(size_t(w) * 4);
    }
    // Rows are premultiplied and averaged k by k as they come.
    sums.assign(size_t(ow) * 4, 0);
    for (uint32_t y = 0; y < h; ++y) {
        // A plain picture reuses one row buffer; an interlaced one already has its rows in place.
        uint8_t* row = passes > 1 ? rows.data() + size_t(y) * w * 4 : rows.data();
        if (passes <= 1) png_read_row(png, row, nullptr);
        shrinkRow(row, y, w, h, k, sums, pixels);
    }
    // Reads on to the end of the file, so an error after the last row still fails the whole
    // decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.width = static_cast<int>(ow);
    out.height = static_cast<int>(oh);
    out.pixels = std::move(pixels);
    return true;
}
QV_GCC_FALSE_POSITIVE_END

std::vector<uint8_t> encodePng(const Bitmap& bitmap) {
    // PNG stores straight colours, so the premultiplication is undone first. The buffer is sized
    // by width and height but filled by pixel count, so the two must agree, as fromPixels ensures
    // for images.
    std::vector<uint8_t> rgba(size_t(bitmap.width) * bitmap.height * 4);
    for (size_t i = 0; i < bitmap.pixels.size(); ++i)
        unpremultiply(bitmap.pixels[i], rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]);
    png_image image;
    // libpng's simplified interface expects the struct zeroed apart from the fields set here.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width);
    image.height = static_cast<png_uint_32>(bitmap.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer this call only finds the size; the second one writes the bytes and sets
    // size to what it wrote.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

bool decodeJpeg(std::span<const uint8_t> data, Bitmap& out, std::string& error, const DecodeFit& fit) {
    // Everything with a destructor lives outside the jump's reach.
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    std::vector<uint8_t> row;
    std::vector<uint32_t> pixels;
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // an error.
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.emit_message = jpegSilence;
    jerr.message[0] = 0;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("broken JPEG data: ") + jerr.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from the caller's bytes, which must stay in place until the decode
    // ends.
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The declared size is checked before the decoder allocates anything for it.
    // A progressive picture keeps its coefficients whole, whatever the output scale.
    if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
        uint64_t(cinfo.image_width) * cinfo.image_height > uint64_t(kMaxPixels) ||
        (fit.maxPixels > 0 && cinfo.progressive_mode &&
         uint64_t(cinfo.image_width) * cinfo.image_height > uint64_t(fit.maxPixels))) {
        jpeg_destroy_decompress(&cinfo);
        error = "JPEG size out of range";
        return false;
    }
    // Set between the header, which chooses a default, and the start of decompression. Grey
    // pictures come out as RGB as well; a CMYK one cannot be converted and ends in the handler.
    cinfo.out_color_space = JCS_RGB;
    // The decoder's own scaling skips the detail the caller does not need.
    const int k = reductionFactor(cinfo.image_width, cinfo.image_height, fit);
    // The factor is rounded down to 1, 2, 4 or 8, so the picture keeps at least the needed size
    // but may be larger than a PNG would be: a width of 4000 with k = 3 comes out at 2000.
    cinfo.scale_num = 1;
    cinfo.scale_denom = k >= 8 ? 8 : k >= 4 ? 4 : k >= 2 ? 2 : 1;
    jpeg_start_decompress(&cinfo);
    // The output sizes are those after scaling. The row buffer below has three bytes a pixel,
    // hence the check on components.
    if (cinfo.output_width == 0 || cinfo.output_height == 0 || cinfo.output_width > kMaxSide ||
        cinfo.output_height > kMaxSide || cinfo.output_components != 3 ||
        (fit.maxPixels > 0 && uint64_t(cinfo.output_width) * cinfo.output_height > uint64_t(fit.maxPixels))) {
        jpeg_destroy_decompress(&cinfo);
        error = "JPEG size out of range";
        return false;
    }
    row.resize(size_t(cinfo.output_width) * 3);
    pixels.resize(size_t(cinfo.output_width) * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        // Taken before the read, which moves output_scanline on.
        size_t y = cinfo.output_scanline;
        // Leaving early does not return a partial picture: jpeg_finish_decompress raises an error
        // while rows are missing.
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        for (size_t x = 0; x < cinfo.output_width; ++x)
            pixels[y * cinfo.output_width + x] = premultiply(row[3 * x], row[3 * x + 1], row[3 * x + 2], 255);
    }
    jpeg_finish_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    out.pixels = std::move(pixels);
    return true;
}

std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality) {
    jpeg_compress_struct cinfo;
    JpegError jerr;
    std::vector<uint8_t> row(size_t(bitmap.width) * 3);
    // A null buffer makes libjpeg allocate the output with malloc and grow it as needed; it is
    // released with free and not by jpeg_destroy_compress.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.emit_message = jpegSilence;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that comes first. They also set a quality,
    // so jpeg_set_quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines moves next_scanline on, which steps the source to the next row and
        // ends the loop.
        const uint32_t* src = bitmap.pixels.data() + size_t(cinfo.next_scanline) * bitmap.width;
        for (int x = 0; x < bitmap.width; ++x) {
            uint8_t r, g, b, a;
            unpremultiply(src[x], r, g, b, a);
            // JPEG has no alpha: transparent parts show black, as composited.
            row[3 * x] = static_cast<uint8_t>(r * a / 255);
            row[3 * x + 1] = static_cast<uint8_t>(g * a / 255);
            row[3 * x + 2] = static_cast<uint8_t>(b * a / 255);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Only after jpeg_finish_compress do buffer and size describe the whole file, so the copy
    // waits for it and comes before the free.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

}  // namespace qv::image_codec
