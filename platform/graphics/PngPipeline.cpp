#include "PngPipeline.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Raw rows of a picture wider than this go to libspng instead, so that the
// two rows the filters need stay small beside the picture.
constexpr std::uint64_t kMaxRowBytes = std::uint64_t(8) << 20;
constexpr std::size_t kRingBytes = std::size_t(1) << 20;
constexpr std::size_t kReadBytes = std::size_t(64) << 10;
constexpr std::uint64_t kPublishBytes = std::uint64_t(64) << 10;

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The inflated image data between the two threads: a ring the inflating
// thread writes and the filtering thread reads. Positions only grow; either
// side waits for the other's position to change. A failure on either side
// sets `failed` and moves both positions, so that a side waiting for the
// other wakes and sees it.
struct Ring {
    std::unique_ptr<std::uint8_t[]> bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kRingBytes);
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<bool> failed{false};

    void Fail()
    {
        failed.store(true);
        written.fetch_add(kRingBytes);
        read.fetch_add(kRingBytes);
        written.notify_all();
        read.notify_all();
    }
};

// ---- the reading and inflating thread ----

class Inflater {
public:
    Inflater(ByteSource& source, Ring& ring, std::uint64_t imageBytes)
        : FIn(source, 8, FName, Fail), FRing(ring), FImageBytes(imageBytes)
    {
    }

    // Walks the chunks from the one after IHDR to IEND; true when all was well.
    bool Run()
    {
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return false;
        const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
        // IHDR, read and checked already by libspng.
        const std::uint8_t* header = FIn.Take(8, "").data();
        if (std::memcmp(header + 4, "IHDR", 4) != 0)
            return false;
        FIn.Skip(4 + BigEndian32(header), "");
        bool streamEnded = false;
        bool seenData = false;
        for (;;) {
            std::uint8_t type[4];
            header = FIn.Take(8, "").data();
            const std::uint32_t length = BigEndian32(header);
            std::memcpy(type, header + 4, 4);
            if (length > 0x7FFFFFFFu)
                return false;
            if (std::memcmp(type, "IEND", 4) == 0) {
                Publish(true);
                return seenData && streamEnded && length == 0 && CheckCrc(crc32(0, type, 4));
            }
            if (std::memcmp(type, "IDAT", 4) != 0 || streamEnded)
                return false;
            seenData = true;
            uLong crc = crc32(0, type, 4);
            for (std::uint32_t left = length; left > 0;) {
                const std::size_t n = std::min<std::size_t>(left, kReadBytes);
                const auto data = FIn.Take(n, "");
                crc = crc32(crc, data.data(), uInt(n));
                if (streamEnded || !Inflate(z, data.data(), n, streamEnded))
                    return false;
                left -= std::uint32_t(n);
            }
            if (!CheckCrc(crc))
                return false;
        }
    }

private:
    static void Fail(const std::string&, const char*) { throw ShortFile(); }
    struct ShortFile {};

    // The CRC that follows equals `crc`.
    bool CheckCrc(uLong crc) { return BigEndian32(FIn.Take(4, "").data()) == std::uint32_t(crc); }

    // Hands what has been inflated to the other thread: in steps of some
    // size, since waking a thread costs more than a row.
    void Publish(bool always)
    {
        if (!always && FProduced - FRing.written.load(std::memory_order_relaxed) < kPublishBytes)
            return;
        FRing.written.store(FProduced, std::memory_order_release);
        FRing.written.notify_one();
    }

    // Inflates `count` bytes into the ring; the stream must end exactly with
    // the image's last byte, and nothing may follow it.
    bool Inflate(z_stream& z, const std::uint8_t* in, std::size_t count, bool& streamEnded)
    {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = uInt(count);
        while (z.avail_in > 0) {
            std::uint64_t read = FRing.read.load(std::memory_order_acquire);
            if (FProduced - read == kRingBytes) {
                Publish(true);
                while (FProduced - read == kRingBytes) {
                    FRing.read.wait(read);
                    read = FRing.read.load(std::memory_order_acquire);
                }
            }
            if (FRing.failed.load())
                return false;
            const std::size_t start = std::size_t(FProduced % kRingBytes);
            std::size_t room = std::min<std::size_t>(kRingBytes - start, kRingBytes - std::size_t(FProduced - read));
            // More than the image holds is an error: leave one byte to see it.
            room = std::size_t(std::min<std::uint64_t>(room, FImageBytes - FProduced + 1));
            z.next_out = FRing.bytes.get() + start;
            z.avail_out = uInt(room);
            const int rc = inflate(&z, Z_NO_FLUSH);
            FProduced += room - z.avail_out;
            if (FProduced > FImageBytes)
                return false;
            Publish(false);
            if (rc == Z_STREAM_END) {
                streamEnded = true;
                Publish(true);
                return z.avail_in == 0 && FProduced == FImageBytes;
            }
            if (rc != Z_OK)
                return false;
        }
        return true;
    }

    const std::string FName;
    SourceReader FIn;
    Ring& FRing;
    std::uint64_t FImageBytes;
    std::uint64_t FProduced = 0; // bytes inflated into the ring
};

// ---- the filtering thread ----

std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes one row's filter in place; `prior` is the row above (0 for the first).
bool Unfilter(int type, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, std::size_t bpp)
{
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < bytes; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < bpp; ++i)
            row[i] = std::uint8_t(row[i] + prior[i] / 2);
        for (std::size_t i = bpp; i < bytes; ++i)
            row[i] = std::uint8_t(row[i] + (row[i - bpp] + prior[i]) / 2);
        return true;
    case 4:
        for (std::size_t i = 0; i < bpp; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        for (std::size_t i = bpp; i < bytes; ++i)
            row[i] = std::uint8_t(row[i] + Paeth(row[i - bpp], prior[i], prior[i - bpp]));
        return true;
    default:
        return false;
    }
}

// R,G,B(,A) samples to B,G,R,A pixels.
void ToBgra(const std::uint8_t* in, std::uint8_t* out, int count, int channels)
{
    if (channels == 4) {
        for (int i = 0; i < count; ++i, in += 4, out += 4)
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
    } else {
        for (int i = 0; i < count; ++i, in += 3, out += 4)
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
    }
}

// Takes `count` bytes from the ring into `out`, waiting for them. `read` is
// this side's own count of the bytes taken (the ring's copy of it is moved
// by a failure).
bool TakeFromRing(Ring& ring, std::uint64_t& read, std::uint8_t* out, std::size_t count)
{
    while (count > 0) {
        std::uint64_t written = ring.written.load(std::memory_order_acquire);
        while (written == read) {
            ring.written.wait(written);
            written = ring.written.load(std::memory_order_acquire);
        }
        if (ring.failed.load())
            return false;
        const std::size_t start = std::size_t(read % kRingBytes);
        const std::size_t n = std::min({count, std::size_t(written - read), kRingBytes - start});
        std::memcpy(out, ring.bytes.get() + start, n);
        out += n;
        count -= n;
        read += n;
        ring.read.store(read, std::memory_order_release);
        ring.read.notify_one();
    }
    return true;
}

} // namespace

bool DecodePngPipelined(ByteSource& source, const PngPipelineHeader& header, PixelSink& sink)
{
    if (header.width <= 0 || header.height <= 0 || (header.channels != 3 && header.channels != 4))
        return false;
    const std::size_t bpp = std::size_t(header.channels);
    const std::uint64_t rowBytes = std::uint64_t(header.width) * bpp;
    if (rowBytes > kMaxRowBytes)
        return false;
    const std::uint64_t imageBytes = (rowBytes + 1) * std::uint64_t(header.height);
    try {
        Ring ring;
        std::vector<std::uint8_t> rows(2 * (std::size_t(rowBytes) + 1), 0);
        std::vector<std::uint8_t> pixels(std::size_t(kPiecePixels) * 4);
        // A read error of the file counts as any other failure: libspng then
        // meets it again and reports it.
        bool inflated = false;
        std::jthread inflating([&] {
            try {
                Inflater inflater(source, ring, imageBytes);
                inflated = inflater.Run();
            } catch (...) {
                inflated = false;
            }
            if (!inflated)
                ring.Fail();
        });
        // On a failure here the ring is failed, so that the inflating
        // thread stops before it is joined.
        struct FailOnExit {
            Ring& ring;
            bool done = false;
            ~FailOnExit()
            {
                if (!done)
                    ring.Fail();
            }
        } failOnExit{ring};

        std::uint64_t taken = 0;
        std::uint8_t* prior = rows.data() + 1;
        std::uint8_t* current = rows.data() + std::size_t(rowBytes) + 2;
        for (int y = 0; y < header.height; ++y) {
            std::uint8_t* raw = current - 1;
            if (!TakeFromRing(ring, taken, raw, std::size_t(rowBytes) + 1))
                return false;
            if (!Unfilter(raw[0], current, prior, std::size_t(rowBytes), bpp))
                return false;
            for (int x = 0; x < header.width; x += kPiecePixels) {
                const int n = std::min(kPiecePixels, header.width - x);
                ToBgra(current + std::size_t(x) * bpp, pixels.data(), n, header.channels);
                sink.Put(y, x, pixels.data(), n);
            }
            std::swap(prior, current);
        }
        failOnExit.done = true;
        inflating.join();
        return inflated;
    } catch (...) {
        return false;
    }
}
