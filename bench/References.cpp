/*
 * Decodes a whole PNG with libspng, or only undoes its compression with zlib or ISA-L. For the
 * latter, IdatStream takes the compressed data out of the file's bytes, and its result goes to
 * Inflate or IsalInflate, which count the output and throw it away. Failures of the libraries are
 * thrown as Exception, with smart pointers releasing their state on the way out.
 */
#include "References.h"

#include "DecoderProbes.h"
#include "Exceptions.h"
#include "FileBytes.h"

#include <spng.h>
#include <zlib.h>
#ifdef SEETHROUGH_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <memory>
#include <string>
#include <vector>

namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Each byte is widened before its shift, as a byte of 128 or more shifted by 24 would not fit an
// int. 00 00 01 02 gives 258.
std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

std::size_t SpngDecodeRgba8(const std::string& path)
{
    const std::vector<std::uint8_t> file = ReadPictureFile(path);
    const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (!ctx)
        throw Exception(path + ": libspng: out of memory");
    std::size_t size = 0;
    int rc = spng_set_png_buffer(ctx.get(), file.data(), file.size());
    if (rc == 0)
        rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    if (rc != 0)
        throw Exception(path + ": libspng: " + spng_strerror(rc));
    // Left uninitialised, so that clearing memory which the decoder overwrites adds nothing to the
    // time.
    const auto pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    rc = spng_decode_image(ctx.get(), pixels.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (rc != 0)
        throw Exception(path + ": libspng: " + spng_strerror(rc));
    return size;
}

Bytes IdatStream(const Bytes& png)
{
    Bytes stream;
    std::size_t at = 8; // the signature
    while (png.size() - at >= 12) {
        const std::size_t length = BigEndian32(&png[at]);
        // A chunk is 12 bytes (length, type, checksum) plus its data. Comparing with what remains
        // keeps `at` within the file, so the unsigned subtractions cannot wrap: a 13-byte chunk at
        // 8 moves it to 33.
        if (length > png.size() - at - 12)
            throw Exception("PNG chunk runs past the end of the file");
        if (std::equal(&png[at + 4], &png[at + 8], "IDAT"))
            stream.insert(stream.end(), &png[at + 8], &png[at + 8] + length);
        at += 12 + length;
    }
    return stream;
}

std::size_t Inflate(const Bytes& zlibStream)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw Exception("zlib: cannot start inflating");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    std::vector<std::uint8_t> window(256 * 1024);
    z.next_in = const_cast<Bytef*>(zlibStream.data());
    z.avail_in = uInt(zlibStream.size());
    int rc = Z_OK;
    // Each pass overwrites the window. A stream cut short ends the loop too: with no input left
    // inflate can make no progress and returns Z_BUF_ERROR instead of Z_OK.
    while (rc == Z_OK) {
        z.next_out = window.data();
        z.avail_out = uInt(window.size());
        rc = inflate(&z, Z_NO_FLUSH);
    }
    if (rc != Z_STREAM_END)
        throw Exception(std::string("zlib: ") + (z.msg ? z.msg : "the stream is cut short"));
    return z.total_out;
}

std::size_t IsalInflate(const Bytes& zlibStream)
{
#ifdef SEETHROUGH_BENCH_ISAL
    const auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    // Set after isal_inflate_init, which resets this field to plain deflate without a wrapper.
    state->crc_flag = ISAL_ZLIB;
    std::vector<std::uint8_t> window(256 * 1024);
    state->next_in = const_cast<std::uint8_t*>(zlibStream.data());
    state->avail_in = std::uint32_t(zlibStream.size());
    std::size_t total = 0;
    while (state->block_state != ISAL_BLOCK_FINISH) {
        state->next_out = window.data();
        state->avail_out = std::uint32_t(window.size());
        const int rc = isal_inflate(state.get());
        const std::size_t made = window.size() - state->avail_out;
        total += made;
        if (rc != ISAL_DECOMP_OK)
            throw Exception("ISA-L: inflate failed (" + std::to_string(rc) + ")");
        // With no input left and nothing made, another pass would change nothing, and the loop
        // would never end.
        if (made == 0 && state->avail_in == 0 && state->block_state != ISAL_BLOCK_FINISH)
            throw Exception("ISA-L: the stream is cut short");
    }
    return total;
#else
    (void)zlibStream;
    throw Exception("this build has no ISA-L");
#endif
}
