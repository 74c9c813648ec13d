#include "PngPipeline.h"

#include "BackgroundTask.h"
#include "ZlibStreamInflater.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr std::size_t kRingBytes = kPngRingBytes;
constexpr std::uint64_t kPublishBytes = std::uint64_t(256) << 10;
constexpr std::size_t kGatherBytes = std::size_t(256) << 10;

} // namespace

namespace {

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
    // How far the inflating thread has read the file: the filtering thread
    // checks the CRCs of the chunks up to there, in its spare time.
    std::atomic<std::uint64_t> input{0};

    void Fail()
    {
        failed.store(true);
        written.fetch_add(kRingBytes);
        read.fetch_add(kRingBytes);
        written.notify_all();
        read.notify_all();
    }
};

// Fails the ring when it goes unless its side is done: however one side
// stops, the other never waits for it.
struct RingGuard {
    Ring& ring;
    bool done = false;
    ~RingGuard()
    {
        if (!done)
            ring.Fail();
    }
};

// ---- the reading and inflating thread ----

class Inflater {
public:
    Inflater(ByteSource& source, Ring& ring, std::uint64_t imageBytes)
        : FIn(source, 8, false), FRing(ring), FImageBytes(imageBytes)
    {
        FGathered.reserve(kGatherBytes);
    }

    // Walks the chunks from IHDR to the first one after the image data (or
    // the end of the file); the image data when all of it was right.
    std::optional<PngImageData> Run()
    {
        ZlibStreamInflater inflater;
        // IHDR, read and checked already by libspng, as is every chunk
        // before the image data.
        const auto header = FIn.Next();
        if (!header || !header->Is("IHDR"))
            return std::nullopt;
        std::optional<PngImageData> data;
        bool streamEnded = false;
        for (;;) {
            const auto chunk = FIn.Next();
            if (data && (!chunk || !chunk->Is("IDAT"))) {
                if (!Inflate(inflater, streamEnded))
                    return std::nullopt;
                Publish(true);
                if (!streamEnded)
                    return std::nullopt;
                return data;
            }
            if (!chunk || chunk->length > 0x7FFFFFFFu)
                return std::nullopt;
            if (!chunk->Is("IDAT"))
                continue;
            // An IDAT chunk after the end of the stream is left to libspng.
            if (streamEnded)
                return std::nullopt;
            if (!data)
                data = PngImageData{chunk->at, 0};
            data->end = chunk->End();
            FLastChunkAt = FGathered.size();
            while (FIn.DataLeft() > 0) {
                const auto piece = FIn.Data(kGatherBytes - FGathered.size());
                if (!piece)
                    return std::nullopt;
                FGathered.insert(FGathered.end(), piece->begin(), piece->end());
                if (FGathered.size() == kGatherBytes && !Inflate(inflater, streamEnded))
                    return std::nullopt;
            }
        }
    }

private:
    // Tells the other thread how far the file has been read.
    void Published() { FRing.input.store(FIn.Position(), std::memory_order_relaxed); }

    // Hands what has been inflated to the other thread: in steps of some
    // size, since waking a thread costs more than a row.
    void Publish(bool always)
    {
        if (!always && FProduced - FRing.written.load(std::memory_order_relaxed) < kPublishBytes)
            return;
        Published();
        FRing.written.store(FProduced, std::memory_order_release);
        FRing.written.notify_one();
    }

    // Inflates the image data gathered into the ring, and what the
    // inflater still holds of it; the stream must end exactly with the
    // image's last byte and its last IDAT chunk, and nothing may follow it.
    bool Inflate(ZlibStreamInflater& inflater, bool& streamEnded)
    {
        std::span<const std::uint8_t> in(FGathered);
        // An empty IDAT chunk gathered last, where the stream ends: left
        // to libspng, as any IDAT chunk after the stream's end.
        const bool emptyChunkLast = FLastChunkAt == FGathered.size();
        FLastChunkAt = 0;
        const auto done = [&](bool right) {
            FGathered.clear();
            return right;
        };
        if (in.empty())
            return done(true);
        if (streamEnded)
            return done(false);
        // Whether the last step filled the room it had: the inflater may
        // hold more of what it was given.
        bool filled = false;
        while (!in.empty() || filled) {
            std::uint64_t read = FRing.read.load(std::memory_order_acquire);
            if (FProduced - read == kRingBytes) {
                Publish(true);
                while (FProduced - read == kRingBytes) {
                    FRing.read.wait(read);
                    read = FRing.read.load(std::memory_order_acquire);
                }
            }
            if (FRing.failed.load())
                return done(false);
            const std::size_t start = std::size_t(FProduced % kRingBytes);
            std::size_t room = std::min<std::size_t>(kRingBytes - start, kRingBytes - std::size_t(FProduced - read));
            // More than the image holds is an error: leave one byte to see it.
            room = std::size_t(std::min<std::uint64_t>(room, FImageBytes - FProduced + 1));
            const ZlibStreamInflater::Step step = inflater.Inflate(in, {FRing.bytes.get() + start, room});
            in = in.subspan(step.read);
            FProduced += step.written;
            if (FProduced > FImageBytes)
                return done(false);
            Publish(false);
            if (step.status == ZlibStreamInflater::Status::Ended) {
                streamEnded = true;
                Publish(true);
                return done(in.empty() && !emptyChunkLast && FProduced == FImageBytes);
            }
            if (step.status == ZlibStreamInflater::Status::Refused)
                return done(false);
            filled = step.written == room;
        }
        return done(true);
    }

    PngChunkReader FIn;
    Ring& FRing;
    std::uint64_t FImageBytes;
    std::uint64_t FProduced = 0; // bytes inflated into the ring
    // The data of IDAT chunks, gathered to be inflated a good piece at a
    // time: ISA-L costs a good deal more called on a few kilobytes (libpng
    // writes chunks of 8 KiB) than on a quarter of a megabyte.
    std::vector<std::uint8_t> FGathered;
    std::size_t FLastChunkAt = 0; // where the last IDAT chunk's data starts in it
};

// ---- the CRCs, on the filtering thread ----

// Checks the CRC of each IDAT chunk (libspng has checked those before the
// image data), reading the file itself, a little behind the inflating
// thread, so that the checks cost that thread nothing.
class CrcChecker {
public:
    explicit CrcChecker(ByteSource& source) : FIn(source, 8, true) {}

    // Checks what lies before `limit`; false on a wrong CRC, or when the
    // stream is not all there.
    bool Advance(std::uint64_t limit)
    {
        while (!FStopped) {
            if (!FInData) {
                if (FNext + 8 > limit)
                    return true;
                const auto chunk = FIn.Next();
                if (!chunk)
                    return false;
                if (!chunk->Is("IDAT")) {
                    // The first chunk after the image data is not this
                    // thread's.
                    FStopped = FSeenData;
                    if (!FStopped)
                        FNext = chunk->End();
                    continue;
                }
                FSeenData = FInData = true;
                FNext = chunk->End();
            }
            if (FIn.DataLeft() > 0) {
                if (FIn.Position() >= limit)
                    return true;
                if (!FIn.Data(std::size_t(std::min<std::uint64_t>(FIn.DataLeft(), limit - FIn.Position()))))
                    return false;
                continue;
            }
            if (FNext > limit)
                return true;
            if (FIn.ReadCrc() != PngChunkReader::Crc::Right)
                return false;
            FInData = false;
        }
        return true;
    }

    // Checks the rest of the image data, which ends at `end`.
    bool Finish(std::uint64_t end) { return Advance(end) && !FInData && FNext == end; }

private:
    PngChunkReader FIn;
    std::uint64_t FNext = 8; // where the next chunk starts
    bool FInData = false;    // inside an IDAT chunk
    bool FSeenData = false;
    bool FStopped = false;
};

// ---- the filtering thread ----

std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes a row's filter on `n` bytes of it at `row`, whose `bpp` bytes before
// it are the ones already undone (0 at the start of the row); `prior` is the
// same part of the row above (0 for the first row) and `priorLeft` the bpp
// bytes of the row above before it.
bool Unfilter(int type, std::uint8_t* row, const std::uint8_t* prior, const std::uint8_t* priorLeft, std::size_t n,
              std::size_t bpp)
{
    const std::uint8_t* left = row - bpp; // left[i] is the byte bpp before row[i]
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + left[i]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + ((left[i] + prior[i]) >> 1));
        return true;
    case 4: {
        const std::size_t head = std::min(n, bpp);
        for (std::size_t i = 0; i < head; ++i)
            row[i] = std::uint8_t(row[i] + Paeth(left[i], prior[i], priorLeft[i]));
        for (std::size_t i = head; i < n; ++i)
            row[i] = std::uint8_t(row[i] + Paeth(left[i], prior[i], prior[i - bpp]));
        return true;
    }
    default:
        return false;
    }
}

// Samples to straight B,G,R,A pixels, as libspng's 8-bit R,G,B,A output
// with tRNS has them (samples below 8 bits scaled up, a tRNS colour compared
// at the file's own depth) and as the 16-bit output reduced by rounding.
class Converter {
public:
    explicit Converter(const PngFormat& f) : FFormat(f)
    {
        if (f.colourType != 0 || f.bitDepth >= 8)
            return;
        const unsigned top = (1u << f.bitDepth) - 1;
        for (unsigned g = 0; g <= top; ++g) {
            const std::uint8_t v = std::uint8_t(g * (255 / top));
            FGrey[g] = {v, v, v, std::uint8_t(f.hasKey && g == f.key[0] ? 0 : 255)};
        }
    }

    // `count` pixels from `in`, which starts on a byte; false for a palette
    // index past the palette.
    bool Convert(const std::uint8_t* in, std::uint8_t* out, int count) const
    {
        const bool sixteen = FFormat.bitDepth == 16;
        const auto sample = [&](const std::uint8_t*& p) -> std::uint32_t {
            const std::uint32_t v = sixteen ? std::uint32_t(p[0]) << 8 | p[1] : p[0];
            p += sixteen ? 2 : 1;
            return v;
        };
        const auto eight = [&](std::uint32_t v) { return sixteen ? EightBitOf(v) : std::uint8_t(v); };
        const std::uint8_t opaque = 255;
        switch (FFormat.colourType) {
        case 0:
            if (FFormat.bitDepth < 8)
                return ConvertLowGrey(in, out, count);
            for (int i = 0; i < count; ++i, out += 4) {
                const std::uint32_t g = sample(in);
                out[0] = out[1] = out[2] = eight(g);
                out[3] = FFormat.hasKey && g == FFormat.key[0] ? 0 : opaque;
            }
            return true;
        case 2:
            for (int i = 0; i < count; ++i, out += 4) {
                const std::uint32_t r = sample(in), g = sample(in), b = sample(in);
                out[0] = eight(b), out[1] = eight(g), out[2] = eight(r);
                out[3] = FFormat.hasKey && r == FFormat.key[0] && g == FFormat.key[1] && b == FFormat.key[2] ? 0 : opaque;
            }
            return true;
        case 3:
            return ConvertIndices(in, out, count);
        case 4:
            for (int i = 0; i < count; ++i, out += 4) {
                const std::uint32_t g = sample(in), a = sample(in);
                out[0] = out[1] = out[2] = eight(g);
                out[3] = eight(a);
            }
            return true;
        default:
            if (!sixteen) {
                for (int i = 0; i < count; ++i, in += 4, out += 4)
                    out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
                return true;
            }
            for (int i = 0; i < count; ++i, out += 4) {
                const std::uint32_t r = sample(in), g = sample(in), b = sample(in), a = sample(in);
                out[0] = eight(b), out[1] = eight(g), out[2] = eight(r), out[3] = eight(a);
            }
            return true;
        }
    }

private:
    // Samples below 8 bits, most significant first, a byte at a time, each
    // looked up in `colours`, of which `known` are: an index past them fails.
    bool ConvertLow(const std::uint8_t* in, std::uint8_t* out, int count, const std::array<std::uint8_t, 4>* colours,
                    unsigned known) const
    {
        const int bits = FFormat.bitDepth;
        const int perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (int i = 0; i < count; ++in) {
            const unsigned byte = *in;
            for (int k = 0, shift = 8 - bits; k < perByte && i < count; ++k, ++i, shift -= bits, out += 4) {
                const unsigned index = (byte >> shift) & mask;
                if (index >= known)
                    return false;
                std::memcpy(out, colours[index].data(), 4);
            }
        }
        return true;
    }

    bool ConvertLowGrey(const std::uint8_t* in, std::uint8_t* out, int count) const
    {
        return ConvertLow(in, out, count, FGrey.data(), unsigned(FGrey.size()));
    }

    bool ConvertIndices(const std::uint8_t* in, std::uint8_t* out, int count) const
    {
        const unsigned known = unsigned(FFormat.paletteSize);
        if (FFormat.bitDepth < 8)
            return ConvertLow(in, out, count, FFormat.palette.data(), known);
        for (int i = 0; i < count; ++i, out += 4) {
            if (in[i] >= known)
                return false;
            std::memcpy(out, FFormat.palette[in[i]].data(), 4);
        }
        return true;
    }

    const PngFormat& FFormat;
    // A grey picture's colours below 8 bits, by sample.
    std::array<std::array<std::uint8_t, 4>, 16> FGrey{};
};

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

// How a row's bytes are walked: pieces of whole pixels that start on a byte.
struct RowLayout {
    int bits = 0;               // per pixel
    std::size_t bpp = 0;        // bytes the filters reach back (at least 1)
    std::uint64_t bytes = 0;    // a row's bytes, without its filter type
    std::size_t pieceBytes = 0; // bytes of kPiecePixels pixels

    RowLayout(const PngFormat& f, int width)
    {
        static constexpr int Channels[7] = {1, 0, 3, 1, 2, 0, 4};
        bits = Channels[f.colourType] * f.bitDepth;
        bpp = std::size_t(std::max(1, bits / 8));
        bytes = (std::uint64_t(width) * std::uint64_t(bits) + 7) / 8;
        pieceBytes = std::size_t(kPiecePixels) * std::size_t(bits) / 8;
    }
};

// Undoes the row filters of one image (the picture, or one pass of an
// interlaced picture) a piece at a time, keeping the row above only when
// the image has one.
class RowUnfilter {
public:
    RowUnfilter(const PngFormat& format, int width, int height)
        : FLayout(format, width), FWidth(width), FKeepRows(height > 1),
          FPrior(FKeepRows ? std::size_t(FLayout.bytes) : FLayout.pieceBytes, 0),
          FPiece(FLayout.bpp + FLayout.pieceBytes), FPriorLeft(FLayout.bpp)
    {
    }

    // Takes the next row from the ring and hands each piece of it, undone,
    // to `each(bytes, x, count)` (x: its first pixel); false on a fault of
    // the data or when `each` returns false.
    template <class Each>
    bool Row(Ring& ring, std::uint64_t& taken, Each&& each)
    {
        std::uint8_t type = 0;
        if (!TakeFromRing(ring, taken, &type, 1))
            return false;
        const std::size_t bpp = FLayout.bpp;
        std::fill(FPiece.begin(), FPiece.begin() + std::ptrdiff_t(bpp), 0);
        std::fill(FPriorLeft.begin(), FPriorLeft.end(), 0);
        int x = 0;
        for (std::uint64_t at = 0; at < FLayout.bytes; at += FLayout.pieceBytes) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(FLayout.pieceBytes, FLayout.bytes - at));
            std::uint8_t* row = FPiece.data() + bpp;
            const std::uint8_t* above = FKeepRows ? FPrior.data() + at : FPrior.data();
            if (!TakeFromRing(ring, taken, row, n) || !Unfilter(type, row, above, FPriorLeft.data(), n, bpp))
                return false;
            if (FKeepRows) {
                std::memcpy(FPriorLeft.data(), FPrior.data() + at + n - bpp, bpp);
                std::memcpy(FPrior.data() + at, row, n);
            }
            const int count = std::min(kPiecePixels, FWidth - x);
            if (!each(static_cast<const std::uint8_t*>(row), x, count))
                return false;
            x += count;
            std::memcpy(FPiece.data(), row + n - bpp, bpp);
        }
        return true;
    }

private:
    RowLayout FLayout;
    int FWidth;
    bool FKeepRows;
    std::vector<std::uint8_t> FPrior; // the row above, undone; zeros before the first
    std::vector<std::uint8_t> FPiece; // a piece of the current row, after the bpp bytes before it
    std::vector<std::uint8_t> FPriorLeft;
};

// ---- interlaced pictures ----

// The seven passes of Adam7: where each starts and how far apart its
// pixels lie.
struct Pass {
    int x0, y0, dx, dy;

    int Width(int width) const { return width > x0 ? (width - x0 + dx - 1) / dx : 0; }
    int Height(int height) const { return height > y0 ? (height - y0 + dy - 1) / dy : 0; }
};
constexpr Pass kPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint64_t InterlacedImageBytes(const PngFormat& f)
{
    std::uint64_t total = 0;
    for (const Pass& pass : kPasses) {
        const int w = pass.Width(f.width), h = pass.Height(f.height);
        if (w > 0 && h > 0)
            total += (RowLayout(f, w).bytes + 1) * std::uint64_t(h);
    }
    return total;
}

// How one byte of a pass's samples below 8 bits spreads over a picture row
// whose pixels of that pass lie dx apart: over dx bytes, the samples dx
// samples apart from the window's first bit on, as a big-endian window of
// 8 x dx bits (at most 64).
using Spread = std::array<std::uint64_t, 256>;

Spread SpreadOf(int bits, int dx)
{
    Spread spread{};
    const int window = 8 * dx;
    const unsigned mask = (1u << bits) - 1;
    for (unsigned byte = 0; byte < 256; ++byte)
        for (int k = 0; k < 8 / bits; ++k) {
            const std::uint64_t sample = (byte >> (8 - bits * (k + 1))) & mask;
            spread[byte] |= sample << (window - bits - k * dx * bits);
        }
    return spread;
}

// Puts `count` pixels of a pass, as stored (`bits` a pixel, from the first
// bit of `in`), into a picture row as stored (`rowBytes` long): the pass's
// pixel `first` + i goes to column x0 + (first + i) x dx. Pixels of 8 bits
// and more are copied whole; smaller ones are spread a byte of the pass at
// a time (`spread`, for the pass's dx) into bytes that start at zero, and
// one at a time where that would reach past the row.
void ScatterPassPixels(const std::uint8_t* in, int count, std::uint8_t* row, std::size_t rowBytes, int first, int x0,
                       int dx, int bits, const Spread& spread)
{
    if (bits >= 8) {
        const std::size_t size = std::size_t(bits) / 8;
        const std::size_t x = std::size_t(x0) + std::size_t(first) * std::size_t(dx);
        if (dx == 1) {
            std::memcpy(row + x * size, in, std::size_t(count) * size);
            return;
        }
        const auto copy = [&](auto sized) {
            constexpr std::size_t n = decltype(sized)::value;
            std::uint8_t* out = row + x * n;
            for (int i = 0; i < count; ++i, in += n, out += std::size_t(dx) * n)
                std::memcpy(out, in, n);
        };
        switch (size) {
        case 1: return copy(std::integral_constant<std::size_t, 1>{});
        case 2: return copy(std::integral_constant<std::size_t, 2>{});
        case 3: return copy(std::integral_constant<std::size_t, 3>{});
        case 4: return copy(std::integral_constant<std::size_t, 4>{});
        case 6: return copy(std::integral_constant<std::size_t, 6>{});
        default: return copy(std::integral_constant<std::size_t, 8>{});
        }
    }
    const int perByte = 8 / bits;
    // The pass's pixel `first` starts a byte of the row: `first` is a
    // multiple of a piece.
    std::size_t at = std::size_t(first) * std::size_t(dx) * std::size_t(bits) / 8;
    const int shift = x0 * bits;
    int i = 0;
    if (dx == 1) {
        const int whole = count / perByte;
        std::memcpy(row + at, in, std::size_t(whole));
        i = whole * perByte;
    } else {
        for (; i + perByte <= count && at + std::size_t(dx) <= rowBytes; i += perByte, at += std::size_t(dx)) {
            const std::uint64_t window = spread[in[i / perByte]] >> shift;
            for (int m = 0; m < dx; ++m)
                row[at + std::size_t(m)] |= std::uint8_t(window >> (8 * (dx - 1 - m)));
        }
    }
    // The rest, a pixel at a time.
    const unsigned mask = (1u << bits) - 1;
    for (; i < count; ++i) {
        const std::size_t from = std::size_t(i) * std::size_t(bits);
        const std::size_t to = (std::size_t(x0) + std::size_t(first + i) * std::size_t(dx)) * std::size_t(bits);
        const unsigned v = (in[from / 8] >> (8 - bits - from % 8)) & mask;
        row[to / 8] = std::uint8_t(row[to / 8] | v << (8 - bits - to % 8));
    }
}

// The passes of an interlaced picture, taken from the ring and put
// together whole before any pixel goes to the sink, so that a file that
// fails hands over nothing. Where the sink keeps rows of its own (the
// composed bitmap), each piece of a pass is converted to the sink's form
// and put in place there, and the picture costs nothing beyond what the
// sink keeps; elsewhere it is put together at the file's own depth (one bit
// a pixel for a 1-bit grey file), not four bytes a pixel. The sink may stop
// the reading after every piece. Why here and not through libspng's
// progressive decoding, which gives each pass's rows: it hands each pass's
// row over in a row as wide as the picture, in the format asked for (4 or 8
// bytes a pixel), to be taken apart column by column, and at the file's own
// depth it misplaces samples below 8 bits; here a pass costs what its own
// pixels cost, and the passes inflate on the other thread as any file does.
class InterlacedPicture {
public:
    InterlacedPicture(const PngFormat& f, PngSampleSink& sink)
        : FFormat(f), FLayout(f, f.width), FSink(sink), FGathered(sink.GatherMemory(0) != nullptr),
          FGatheredBytes(FGathered ? std::size_t(sink.GatheredBytes()) : 0),
          FSamples(FGathered ? 0 : std::size_t(FLayout.bytes) * std::size_t(f.height)),
          FPiece(std::size_t(kPiecePixels) * FGatheredBytes)
    {
    }

    bool TakePasses(Ring& ring, std::uint64_t& taken, const std::function<bool()>& afterRow)
    {
        const int bits = FGathered ? int(FGatheredBytes) * 8 : FLayout.bits;
        for (const Pass& pass : kPasses) {
            const int w = pass.Width(FFormat.width), h = pass.Height(FFormat.height);
            if (w == 0 || h == 0)
                continue;
            RowUnfilter rows(FFormat, w, h);
            const Spread spread = bits < 8 ? SpreadOf(bits, pass.dx) : Spread{};
            for (int r = 0; r < h; ++r) {
                const int y = pass.y0 + r * pass.dy;
                std::uint8_t* row = FGathered ? FSink.GatherMemory(y) : Row(y);
                const std::size_t rowBytes = FGathered ? std::size_t(FFormat.width) * FGatheredBytes : RowBytes();
                const bool right = rows.Row(ring, taken, [&](const std::uint8_t* in, int x, int count) {
                    if (FGathered) {
                        if (!FSink.Convert(in, FPiece.data(), count))
                            return false;
                        in = FPiece.data();
                    }
                    ScatterPassPixels(in, count, row, rowBytes, x, pass.x0, pass.dx, bits, spread);
                    FSink.CheckStopped();
                    return true;
                });
                if (!right || !afterRow())
                    return false;
            }
        }
        return true;
    }

    // Hands the picture to the sink; false for a palette index past the
    // palette.
    bool Deliver()
    {
        if (!FGathered)
            return DeliverPngSamples(FFormat, FSamples.data(), RowBytes(), FSink);
        for (int y = 0; y < FFormat.height; ++y)
            for (int x = 0; x < FFormat.width; x += kPiecePixels)
                FSink.TakeGathered(y, x, std::min(kPiecePixels, FFormat.width - x));
        return true;
    }

private:
    std::size_t RowBytes() const { return std::size_t(FLayout.bytes); }
    std::uint8_t* Row(int y) { return FSamples.data() + std::size_t(y) * RowBytes(); }

    const PngFormat& FFormat;
    RowLayout FLayout;
    PngSampleSink& FSink;
    bool FGathered;
    std::size_t FGatheredBytes;
    std::vector<std::uint8_t> FSamples; // the picture at the file's depth, where the sink keeps no rows
    std::vector<std::uint8_t> FPiece;   // a piece of a pass in the sink's form
};

} // namespace

namespace {

// The samples as B,G,R,A pixels, for a pixel sink.
class PixelPieces final : public PngSampleSink {
public:
    PixelPieces(const PngFormat& format, PixelSink& sink)
        : FConverter(format), FSink(sink), FPixels(std::size_t(kPiecePixels) * 4)
    {
    }
    bool Take(int y, int x, const std::uint8_t* samples, int count) override
    {
        if (!FConverter.Convert(samples, FPixels.data(), count))
            return false;
        FSink.Put(y, x, FPixels.data(), count);
        return true;
    }
    void CheckStopped() override { FSink.CheckStopped(); }
    std::uint8_t* GatherMemory(int y) override { return FSink.GatherMemory(y); }
    int GatheredBytes() const override { return 4; }
    bool Convert(const std::uint8_t* samples, std::uint8_t* out, int count) override
    {
        return FConverter.Convert(samples, out, count);
    }
    void TakeGathered(int y, int x, int count) override
    {
        FSink.Put(y, x, FSink.GatherMemory(y) + std::size_t(x) * 4, count);
    }

private:
    const Converter FConverter;
    PixelSink& FSink;
    std::vector<std::uint8_t> FPixels;
};

} // namespace

bool DeliverPngSamples(const PngFormat& format, const std::uint8_t* samples, std::size_t rowBytes,
                       PngSampleSink& sink)
{
    const RowLayout layout(format, format.width);
    for (int y = 0; y < format.height; ++y) {
        const std::uint8_t* row = samples + std::size_t(y) * rowBytes;
        for (int x = 0; x < format.width; x += kPiecePixels) {
            const int count = std::min(kPiecePixels, format.width - x);
            if (!sink.Take(y, x, row + std::size_t(x / kPiecePixels) * layout.pieceBytes, count))
                return false;
            sink.CheckStopped();
        }
    }
    return true;
}

std::uint64_t InterlacedSampleBytes(const PngFormat& format)
{
    if (!format.interlaced || format.width <= 0 || format.height <= 0)
        return 0;
    return RowLayout(format, format.width).bytes * std::uint64_t(format.height);
}

bool DeliverPngSamples(const PngFormat& format, const std::uint8_t* samples, std::size_t rowBytes, PixelSink& sink)
{
    PixelPieces pieces(format, sink);
    return DeliverPngSamples(format, samples, rowBytes, pieces);
}

std::optional<PngImageData> DecodePngPipelined(ByteSource& source, const PngFormat& format, PixelSink& sink)
{
    PixelPieces pieces(format, sink);
    return DecodePngSamplesPipelined(source, format, pieces);
}

std::optional<PngImageData> DecodePngSamplesPipelined(ByteSource& source, const PngFormat& format,
                                                      PngSampleSink& sink)
{
    static constexpr bool Known[7] = {true, false, true, true, true, false, true};
    if (format.width <= 0 || format.height <= 0 || format.colourType < 0 || format.colourType > 6 ||
        !Known[format.colourType])
        return std::nullopt;
    const std::uint64_t imageBytes = format.interlaced
                                         ? InterlacedImageBytes(format)
                                         : (RowLayout(format, format.width).bytes + 1) * std::uint64_t(format.height);
    Ring ring;
    CrcChecker crcs(source);

    // The inflating thread's answer, or what it threw (a read error of the
    // file, which the caller reports).
    const auto task = std::make_shared<std::packaged_task<std::optional<PngImageData>()>>([&] {
        RingGuard guard{ring};
        Inflater inflater(source, ring, imageBytes);
        std::optional<PngImageData> data = inflater.Run();
        guard.done = data.has_value();
        return data;
    });
    std::future<std::optional<PngImageData>> inflated = task->get_future();
    // A thread that cannot start (no memory for its stack) leaves the file
    // to libspng, on this thread.
    BackgroundTask inflating([task](std::stop_token) { (*task)(); }, WithoutThread::Skip);
    if (!inflating.Started())
        return std::nullopt;
    // Whatever ends this thread's part, the ring is failed first, so that
    // the inflating thread stops before it is joined.
    RingGuard failOnExit{ring};
    // A failure on this side: the inflating thread's own failure, if it
    // threw, is the one reported.
    const auto failed = [&]() -> std::optional<PngImageData> {
        ring.Fail();
        failOnExit.done = true;
        inflated.get();
        return std::nullopt;
    };
    const auto checkCrcs = [&] { return crcs.Advance(ring.input.load(std::memory_order_relaxed)); };
    const auto finished = [&]() -> std::optional<PngImageData> {
        failOnExit.done = true;
        const std::optional<PngImageData> data = inflated.get();
        if (!data || !crcs.Finish(data->end))
            return std::nullopt;
        return data;
    };

    std::uint64_t taken = 0;
    if (format.interlaced) {
        // The picture goes to the sink once all of its image data has been
        // read and found right, so that a file that fails hands over nothing.
        InterlacedPicture picture(format, sink);
        if (!picture.TakePasses(ring, taken, checkCrcs))
            return failed();
        const std::optional<PngImageData> data = finished();
        if (!data || !picture.Deliver())
            return std::nullopt;
        return data;
    }

    RowUnfilter rows(format, format.width, format.height);
    for (int y = 0; y < format.height; ++y) {
        const bool right = rows.Row(ring, taken, [&](const std::uint8_t* in, int x, int count) {
            return sink.Take(y, x, in, count);
        });
        if (!right || !checkCrcs())
            return failed();
    }
    return finished();
}
