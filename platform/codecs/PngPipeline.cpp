#include "PngPipeline.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kRingBytes = kPngRingBytes;
constexpr std::size_t kReadBytes = std::size_t(64) << 10;
constexpr std::uint64_t kPublishBytes = std::uint64_t(256) << 10;

void NeverFails(const std::string&, const char*) {}

} // namespace

// ---- chunks ----

PngChunkReader::PngChunkReader(ByteSource& source, std::uint64_t start, bool sumCrcs)
    : FIn(source, start, FName, NeverFails), FSumCrcs(sumCrcs)
{
}

std::optional<PngChunkHeader> PngChunkReader::Next()
{
    if (FEnded)
        return std::nullopt;
    if (FInChunk) {
        // The rest of the chunk is skipped unread; a source that ends
        // inside it ends the stream.
        const std::uint64_t rest = FDataLeft + 4;
        FEnded = rest > FIn.Remaining();
        if (FEnded)
            return std::nullopt;
        FIn.Skip(rest, "");
        FInChunk = false;
        FDataLeft = 0;
    }
    PngChunkHeader chunk;
    chunk.at = FIn.Position();
    const auto header = FIn.TryTake(8);
    FEnded = !header;
    if (FEnded)
        return std::nullopt;
    chunk.length = BigEndian32(header->data());
    std::memcpy(chunk.type.data(), header->data() + 4, 4);
    FInChunk = true;
    FDataLeft = chunk.length;
    if (FSumCrcs)
        FCrc = std::uint32_t(crc32(0, header->data() + 4, 4));
    return chunk;
}

std::optional<std::span<const std::uint8_t>> PngChunkReader::Data(std::size_t max)
{
    const std::size_t count = std::size_t(std::min<std::uint64_t>({FDataLeft, max, kReadBytes}));
    const auto piece = FEnded ? std::nullopt : FIn.TryTake(count);
    FEnded = !piece;
    if (FEnded)
        return std::nullopt;
    FDataLeft -= count;
    if (FSumCrcs)
        FCrc = std::uint32_t(crc32(FCrc, piece->data(), uInt(count)));
    return piece;
}

PngChunkReader::Crc PngChunkReader::ReadCrc()
{
    const auto stored = FEnded || !FInChunk || FDataLeft > 0 ? std::nullopt : FIn.TryTake(4);
    FEnded = !stored;
    FInChunk = false;
    if (FEnded)
        return Crc::Missing;
    return !FSumCrcs || BigEndian32(stored->data()) == FCrc ? Crc::Right : Crc::Wrong;
}

bool EndChunkWhole(ByteSource& source, std::uint64_t start)
{
    PngChunkReader in(source, start, false);
    while (const auto chunk = in.Next()) {
        if (!chunk->Is("IEND"))
            continue;
        while (in.DataLeft() > 0)
            if (!in.Data(in.DataLeft()))
                return false;
        return in.ReadCrc() == PngChunkReader::Crc::Right;
    }
    return false;
}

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
    }

    // Walks the chunks from IHDR to the first one after the image data (or
    // the end of the file); the image data when all of it was right.
    std::optional<PngImageData> Run()
    {
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return std::nullopt;
        const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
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
            while (FIn.DataLeft() > 0) {
                const auto piece = FIn.Data(kReadBytes);
                if (!piece || streamEnded || !Inflate(z, piece->data(), piece->size(), streamEnded))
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

    PngChunkReader FIn;
    Ring& FRing;
    std::uint64_t FImageBytes;
    std::uint64_t FProduced = 0; // bytes inflated into the ring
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
    explicit Converter(const PngFormat& f) : F(f) {}

    // `count` pixels from `in`, which starts on a byte; false for a palette
    // index past the palette.
    bool Convert(const std::uint8_t* in, std::uint8_t* out, int count) const
    {
        const bool sixteen = F.bitDepth == 16;
        const auto sample = [&](const std::uint8_t*& p) -> std::uint32_t {
            const std::uint32_t v = sixteen ? std::uint32_t(p[0]) << 8 | p[1] : p[0];
            p += sixteen ? 2 : 1;
            return v;
        };
        const auto eight = [&](std::uint32_t v) { return sixteen ? EightBitOf(v) : std::uint8_t(v); };
        const std::uint8_t opaque = 255;
        switch (F.colourType) {
        case 0:
            if (F.bitDepth < 8)
                return ConvertLowGrey(in, out, count);
            for (int i = 0; i < count; ++i, out += 4) {
                const std::uint32_t g = sample(in);
                out[0] = out[1] = out[2] = eight(g);
                out[3] = F.hasKey && g == F.key[0] ? 0 : opaque;
            }
            return true;
        case 2:
            for (int i = 0; i < count; ++i, out += 4) {
                const std::uint32_t r = sample(in), g = sample(in), b = sample(in);
                out[0] = eight(b), out[1] = eight(g), out[2] = eight(r);
                out[3] = F.hasKey && r == F.key[0] && g == F.key[1] && b == F.key[2] ? 0 : opaque;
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
    // The n-th sample of a row of samples below 8 bits, most significant first.
    std::uint32_t LowSample(const std::uint8_t* in, int n) const
    {
        const int bits = F.bitDepth;
        const int perByte = 8 / bits;
        const int shift = 8 - bits * (n % perByte + 1);
        return (in[n / perByte] >> shift) & ((1u << bits) - 1);
    }

    bool ConvertLowGrey(const std::uint8_t* in, std::uint8_t* out, int count) const
    {
        const std::uint32_t scale = 255 / ((1u << F.bitDepth) - 1);
        for (int i = 0; i < count; ++i, out += 4) {
            const std::uint32_t g = LowSample(in, i);
            out[0] = out[1] = out[2] = std::uint8_t(g * scale);
            out[3] = F.hasKey && g == F.key[0] ? 0 : 255;
        }
        return true;
    }

    bool ConvertIndices(const std::uint8_t* in, std::uint8_t* out, int count) const
    {
        for (int i = 0; i < count; ++i, out += 4) {
            const std::uint32_t index = F.bitDepth < 8 ? LowSample(in, i) : in[i];
            if (index >= std::uint32_t(F.paletteSize))
                return false;
            std::memcpy(out, F.palette[index].data(), 4);
        }
        return true;
    }

    const PngFormat& F;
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
    std::size_t bpp = 0;        // bytes the filters reach back (at least 1)
    std::uint64_t bytes = 0;    // a row's bytes, without its filter type
    std::size_t pieceBytes = 0; // bytes of kPiecePixels pixels
    int pieceBytesPixels = 0;   // pixels in a whole piece

    explicit RowLayout(const PngFormat& f)
    {
        static constexpr int Channels[7] = {1, 0, 3, 1, 2, 0, 4};
        const int bits = Channels[f.colourType] * f.bitDepth;
        bpp = std::size_t(std::max(1, bits / 8));
        bytes = (std::uint64_t(f.width) * std::uint64_t(bits) + 7) / 8;
        pieceBytesPixels = kPiecePixels;
        pieceBytes = std::size_t(kPiecePixels) * std::size_t(bits) / 8;
    }
};

} // namespace

std::optional<PngImageData> DecodePngPipelined(ByteSource& source, const PngFormat& format, PixelSink& sink)
{
    static constexpr bool Known[7] = {true, false, true, true, true, false, true};
    if (format.width <= 0 || format.height <= 0 || format.colourType < 0 || format.colourType > 6 ||
        !Known[format.colourType])
        return std::nullopt;
    const RowLayout layout(format);
    const std::uint64_t imageBytes = (layout.bytes + 1) * std::uint64_t(format.height);
    const Converter converter(format);
    Ring ring;
    // The row above, undone, once there is one; zeros before the first.
    std::vector<std::uint8_t> prior(format.height > 1 ? std::size_t(layout.bytes) : layout.pieceBytes, 0);
    // A piece of the current row, after the bpp bytes before it.
    std::vector<std::uint8_t> piece(layout.bpp + layout.pieceBytes);
    std::vector<std::uint8_t> priorLeft(layout.bpp);
    std::vector<std::uint8_t> pixels(std::size_t(kPiecePixels) * 4);
    CrcChecker crcs(source);

    // The inflating thread's answer, or what it threw (a read error of the
    // file, which the caller reports).
    std::packaged_task<std::optional<PngImageData>()> task([&] {
        RingGuard guard{ring};
        Inflater inflater(source, ring, imageBytes);
        std::optional<PngImageData> data = inflater.Run();
        guard.done = data.has_value();
        return data;
    });
    std::future<std::optional<PngImageData>> inflated = task.get_future();
    std::jthread inflating(std::move(task));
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

    std::uint64_t taken = 0;
    const bool keepRows = format.height > 1;
    for (int y = 0; y < format.height; ++y) {
        std::uint8_t type = 0;
        if (!TakeFromRing(ring, taken, &type, 1))
            return failed();
        std::fill(piece.begin(), piece.begin() + std::ptrdiff_t(layout.bpp), 0);
        std::fill(priorLeft.begin(), priorLeft.end(), 0);
        int x = 0;
        for (std::uint64_t at = 0; at < layout.bytes; at += layout.pieceBytes) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(layout.pieceBytes, layout.bytes - at));
            std::uint8_t* row = piece.data() + layout.bpp;
            const std::uint8_t* above = keepRows ? prior.data() + at : prior.data();
            if (!TakeFromRing(ring, taken, row, n) || !Unfilter(type, row, above, priorLeft.data(), n, layout.bpp))
                return failed();
            if (keepRows) {
                std::memcpy(priorLeft.data(), prior.data() + at + n - layout.bpp, layout.bpp);
                std::memcpy(prior.data() + at, row, n);
            }
            const int count = std::min(layout.pieceBytesPixels, format.width - x);
            if (!converter.Convert(row, pixels.data(), count))
                return failed();
            sink.Put(y, x, pixels.data(), count);
            x += count;
            std::memcpy(piece.data(), row + n - layout.bpp, layout.bpp);
        }
        if (!crcs.Advance(ring.input.load(std::memory_order_relaxed)))
            return failed();
    }
    failOnExit.done = true;
    const std::optional<PngImageData> data = inflated.get();
    if (!data || !crcs.Finish(data->end))
        return std::nullopt;
    return data;
}
