#include "ZlibStreamInflater.h"

#include <zlib.h>
#ifdef SEETHROUGH_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

class ZlibStreamInflater::Backend {
public:
    virtual ~Backend() = default;
    virtual Step Inflate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) = 0;
};

namespace {

using Status = ZlibStreamInflater::Status;
using Step = ZlibStreamInflater::Step;

// Both libraries count their buffers in 32 bits: a call hands them at most
// this much at once.
constexpr std::size_t kMostAtOnce = std::size_t(1) << 30;

// ---- zlib ----

class ZlibBackend final : public ZlibStreamInflater::Backend {
public:
    ZlibBackend()
    {
        if (inflateInit(&FStream) != Z_OK)
            throw std::bad_alloc();
    }
    ~ZlibBackend() override { inflateEnd(&FStream); }
    ZlibBackend(const ZlibBackend&) = delete;
    ZlibBackend& operator=(const ZlibBackend&) = delete;

    Step Inflate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override
    {
        Step step{0, 0, FStatus};
        while (step.status == Status::Going) {
            // zlib refuses a null buffer even when it is empty.
            std::uint8_t none = 0;
            const std::size_t inNow = std::min(in.size() - step.read, kMostAtOnce);
            const std::size_t outNow = std::min(out.size() - step.written, kMostAtOnce);
            FStream.next_in = inNow > 0 ? const_cast<Bytef*>(in.data() + step.read) : &none;
            FStream.avail_in = uInt(inNow);
            FStream.next_out = outNow > 0 ? out.data() + step.written : &none;
            FStream.avail_out = uInt(outNow);
            const int rc = inflate(&FStream, Z_NO_FLUSH);
            const std::size_t taken = inNow - FStream.avail_in, made = outNow - FStream.avail_out;
            step.read += taken;
            step.written += made;
            if (rc == Z_MEM_ERROR)
                throw std::bad_alloc();
            if (rc == Z_STREAM_END)
                step.status = Status::Ended;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                step.status = Status::Refused;
            else if (step.read == in.size() || step.written == out.size() || (taken == 0 && made == 0))
                break;
        }
        FStatus = step.status;
        return step;
    }

private:
    z_stream FStream{};
    Status FStatus = Status::Going;
};

#ifdef SEETHROUGH_HAVE_ISAL

// ---- ISA-L ----

// How far back a deflate distance reaches.
constexpr std::size_t kWindow = 32768;

// zlib's rules for a dynamic block's header (RFC 1951 3.2.7, as zlib's
// inflate applies them), read from the header's bytes: at most 286
// literal/length and 30 distance codes; the code length code, read first,
// neither over-subscribed nor incomplete; no code length repeated before
// the first or past the last; a code for the end of the block; and the
// literal/length and distance codes neither over-subscribed nor incomplete,
// but for a code of a single one-bit code (the distance codes may also be
// none at all). The bytes are handed over as they come; each time the
// header is read again from its start.
class DynamicHeaderRules {
public:
    enum class Verdict { Pending, Right, Wrong };

    // A header starting with the `bits` low bits of `partial` (its first
    // bit lowest), then whole bytes.
    void Start(std::uint8_t partial, int bits)
    {
        FPartial = partial;
        FBits = bits;
        FBytes.clear();
    }
    // Takes up to all of `bytes`; how many were taken.
    std::size_t Add(std::span<const std::uint8_t> bytes)
    {
        const std::size_t n = std::min(bytes.size(), kMostBytes - FBytes.size());
        FBytes.insert(FBytes.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        return n;
    }
    Verdict Read() const
    {
        const Verdict v = ReadAll();
        // No header is longer than this.
        return v == Verdict::Pending && FBytes.size() == kMostBytes ? Verdict::Wrong : v;
    }

private:
    static constexpr std::size_t kMostBytes = 400;

    // Bits of the header from the first, lowest bit first.
    class Reader {
    public:
        explicit Reader(const DynamicHeaderRules& h) : FH(h), FHeld(h.FPartial), FCount(h.FBits) {}
        bool Take(int n, unsigned& value)
        {
            while (FCount < n) {
                if (FNext == FH.FBytes.size())
                    return false;
                FHeld |= std::uint32_t(FH.FBytes[FNext++]) << FCount;
                FCount += 8;
            }
            value = FHeld & ((1u << n) - 1);
            FHeld >>= n;
            FCount -= n;
            return true;
        }
        // One bit after another, as a Huffman code is stored.
        bool Bit(unsigned& bit) { return Take(1, bit); }

    private:
        const DynamicHeaderRules& FH;
        std::uint32_t FHeld;
        int FCount;
        std::size_t FNext = 0;
    };

    // zlib's inflate_table: over-subscribed is wrong; incomplete is wrong for
    // the code length code, and for the others unless their longest code
    // has one bit. No code at all is taken (and fails when a code is used).
    static bool Codes(const std::uint8_t* lengths, int count, bool codeLengthCode)
    {
        int counts[16] = {};
        for (int i = 0; i < count; ++i)
            ++counts[lengths[i]];
        int longest = 15;
        while (longest > 0 && counts[longest] == 0)
            --longest;
        if (longest == 0)
            return true;
        int left = 1;
        for (int length = 1; length <= 15; ++length) {
            left = left * 2 - counts[length];
            if (left < 0)
                return false;
        }
        return left == 0 || (!codeLengthCode && longest == 1);
    }

    Verdict ReadAll() const
    {
        static constexpr int Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        Reader r(*this);
        unsigned head = 0, hlit = 0, hdist = 0, hclen = 0;
        if (!r.Take(3, head) || !r.Take(5, hlit) || !r.Take(5, hdist) || !r.Take(4, hclen))
            return Verdict::Pending;
        const int literals = int(hlit) + 257, distances = int(hdist) + 1;
        if (literals > 286 || distances > 30)
            return Verdict::Wrong;
        std::uint8_t codeLengths[19] = {};
        for (unsigned i = 0; i < hclen + 4; ++i) {
            unsigned length = 0;
            if (!r.Take(3, length))
                return Verdict::Pending;
            codeLengths[Order[i]] = std::uint8_t(length);
        }
        // An empty code length code reads every length as 0 in zlib, which
        // leaves no end-of-block code.
        if (!Codes(codeLengths, 19, true) ||
            std::all_of(std::begin(codeLengths), std::end(codeLengths), [](std::uint8_t l) { return l == 0; }))
            return Verdict::Wrong;
        // The code length code's symbols in canonical order, by length.
        int counts[8] = {}, sorted[19] = {};
        for (const std::uint8_t l : codeLengths)
            ++counts[l];
        for (int length = 1, at = 0; length < 8; ++length)
            for (int symbol = 0; symbol < 19; ++symbol)
                if (codeLengths[symbol] == length)
                    sorted[at++] = symbol;
        std::uint8_t lengths[286 + 30] = {};
        const int total = literals + distances;
        for (int have = 0; have < total;) {
            // The next code length symbol, a bit at a time: of the codes
            // of each length, the first is `first`, the symbols of those
            // codes start at `index` (the code is complete, so one matches).
            int symbol = -1;
            for (int length = 1, code = 0, first = 0, index = 0; symbol < 0 && length < 8; ++length) {
                unsigned bit = 0;
                if (!r.Bit(bit))
                    return Verdict::Pending;
                code |= int(bit);
                if (code - counts[length] < first)
                    symbol = sorted[index + code - first];
                index += counts[length];
                first = (first + counts[length]) << 1;
                code <<= 1;
            }
            if (symbol < 0)
                return Verdict::Wrong;
            if (symbol < 16) {
                lengths[have++] = std::uint8_t(symbol);
                continue;
            }
            unsigned extra = 0;
            if (symbol == 16 && have == 0)
                return Verdict::Wrong;
            if (!r.Take(symbol == 16 ? 2 : symbol == 17 ? 3 : 7, extra))
                return Verdict::Pending;
            const int copy = int(extra) + (symbol == 18 ? 11 : 3);
            if (have + copy > total)
                return Verdict::Wrong;
            const std::uint8_t value = symbol == 16 ? lengths[have - 1] : 0;
            std::fill_n(lengths + have, copy, value);
            have += copy;
        }
        if (lengths[256] == 0 || !Codes(lengths, literals, false) || !Codes(lengths + literals, distances, false))
            return Verdict::Wrong;
        return Verdict::Right;
    }

    std::uint8_t FPartial = 0;
    int FBits = 0;
    std::vector<std::uint8_t> FBytes;
};

// ISA-L inflates the deflate blocks, but it is more lenient than zlib in
// what it takes for a block's codes: it accepts incomplete code sets (zlib
// refuses all but a distance code of one code), and a zlib header with a
// window above 32 KiB. So the zlib header is checked here, as zlib checks
// it, and every dynamic block's header is read again by zlib's rules
// (DynamicHeaderRules). To see where each block starts, ISA-L is told that
// each block is the last (its first bit set in the bits ISA-L is handed),
// so that it stops at the block's end; it then starts on the next block
// afresh, with the last 32 KiB of output as its window. Stored blocks, a
// copy, are copied here. The Adler-32 is checked here as well, since ISA-L
// only ever sees raw deflate data. What ISA-L writes is its own output,
// uncopied.
class IsalBackend final : public ZlibStreamInflater::Backend {
public:
    IsalBackend() : FIsal(std::make_unique<inflate_state>()), FHistory(kWindow), FWindow(kWindow)
    {
        isal_inflate_init(FIsal.get());
    }
    IsalBackend(const IsalBackend&) = delete;
    IsalBackend& operator=(const IsalBackend&) = delete;

    Step Inflate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override
    {
        if (FPhase == Phase::Over)
            return {0, 0, FStatus};
        FIn = in;
        FOut = out;
        FAt = 0;
        FMade = 0;
        Status status = Status::Going;
        for (bool more = true; more && status == Status::Going;) {
            switch (FPhase) {
            case Phase::StreamHeader: more = TakeStreamHeader(status); break;
            case Phase::BlockStart: more = StartBlock(status); break;
            case Phase::StoredLength: more = TakeStoredLength(status); break;
            case Phase::Stored: more = CopyStored(); break;
            case Phase::Coded: more = RunCoded(status); break;
            case Phase::Trailer: more = TakeTrailer(status); break;
            case Phase::Over: more = false; break;
            }
        }
        if (status == Status::Going)
            GiveBackWholeBytes();
        else
            FPhase = Phase::Over, FStatus = status;
        KeepHistory();
        FInputAt += FAt;
        return {FAt, FMade, status};
    }

private:
    enum class Phase { StreamHeader, BlockStart, StoredLength, Stored, Coded, Trailer, Over };

    // Stream bits taken and not used yet, in order: the bits of a byte
    // begun (first bit lowest), then whole bytes.
    struct Bits {
        std::uint8_t partial = 0;
        int bits = 0; // 0-7
        std::array<std::uint8_t, 16> bytes{};
        std::size_t first = 0, end = 0;

        std::size_t Whole() const { return end - first; }
        int Count() const { return bits + 8 * int(Whole()); }
        void Add(std::uint8_t byte) { bytes[end++] = byte; }
        // All of them, as ISA-L holds bits (at most 64).
        std::uint64_t Value() const
        {
            std::uint64_t v = partial;
            for (std::size_t i = first; i < end; ++i)
                v |= std::uint64_t(bytes[i]) << (bits + 8 * int(i - first));
            return v;
        }
    };

    // The next whole byte: left over, or from the input.
    bool NextByte(std::uint8_t& byte)
    {
        if (FLeft.Whole() > 0) {
            byte = FLeft.bytes[FLeft.first++];
            return true;
        }
        if (FAt == FIn.size())
            return false;
        byte = FIn[FAt++];
        return true;
    }

    // The two bytes before the first block, checked as zlib checks them:
    // the check bits, the method, the window (at most 32 KiB), and no
    // preset dictionary (which a PNG stream never has; zlib asks for one
    // once it has read the dictionary's four-byte id).
    bool TakeStreamHeader(Status& status)
    {
        const auto take = [&](int count) {
            while (FHeaderBytes < count && FAt < FIn.size())
                FHeader[FHeaderBytes++] = FIn[FAt++];
            return FHeaderBytes >= count;
        };
        if (!take(2))
            return false;
        const unsigned cmf = FHeader[0], flg = FHeader[1];
        const bool right = (cmf * 256 + flg) % 31 == 0 && (cmf & 15) == Z_DEFLATED && (cmf >> 4) + 8 <= 15;
        if (!right || (flg & 0x20) != 0) {
            if (right && !take(6))
                return false;
            status = Status::Refused;
            return false;
        }
        FPhase = Phase::BlockStart;
        return true;
    }

    // A block starts with what was left over from the last one, or with the
    // next byte: its last-block bit and its type.
    bool StartBlock(Status& status)
    {
        while (FLeft.Count() < 3) {
            if (FAt == FIn.size())
                return false;
            if (FLeft.Whole() == 0)
                FLeft.first = FLeft.end = 0;
            FLeft.Add(FIn[FAt++]);
        }
        const unsigned head = unsigned(FLeft.Value() & 7);
        FLastBlock = (head & 1) != 0;
        switch (head >> 1) {
        case 0:
            // A stored block: its length from the next whole byte on.
            if (FLeft.bits < 3)
                ++FLeft.first;
            FLeft.partial = 0;
            FLeft.bits = 0;
            FStoredLength = 0;
            FStoredBytes = 0;
            FPhase = Phase::StoredLength;
            return true;
        case 3:
            status = Status::Refused; // zlib: "invalid block type"
            return false;
        }
        if (head >> 1 == 2) {
            FRules.Start(FLeft.partial, FLeft.bits);
            FRules.Add(std::span<const std::uint8_t>(FLeft.bytes.data() + FLeft.first, FLeft.Whole()));
            FChecking = true;
            // From here on the rules take the input as ISA-L does.
            FCheckAt = FInputAt + FAt;
        }
        isal_inflate_reset(FIsal.get());
        FIsal->crc_flag = ISAL_DEFLATE;
        FIsal->hist_bits = 0;
        if (!SetWindow()) {
            status = Status::Refused;
            return false;
        }
        FIsal->read_in = FLeft.Value() | 1; // the block's BFINAL bit: stop at its end
        FIsal->read_in_length = FLeft.Count();
        FLeft = {};
        FPhase = Phase::Coded;
        return true;
    }

    // A stored block's length and its complement, checked as zlib checks
    // them.
    bool TakeStoredLength(Status& status)
    {
        for (std::uint8_t byte = 0; FStoredBytes < 4 && NextByte(byte); ++FStoredBytes)
            FStoredLength |= std::uint32_t(byte) << (8 * FStoredBytes);
        if (FStoredBytes < 4)
            return false;
        if ((FStoredLength & 0xFFFF) != ((FStoredLength >> 16) ^ 0xFFFF)) {
            status = Status::Refused; // zlib: "invalid stored block lengths"
            return false;
        }
        FStoredLength &= 0xFFFF;
        FPhase = Phase::Stored;
        return true;
    }

    // A stored block's bytes, copied from what was left over and the input.
    bool CopyStored()
    {
        const auto copy = [&](const std::uint8_t* from, std::size_t available) {
            const std::size_t n = std::min({available, std::size_t(FStoredLength), FOut.size() - FMade});
            if (n > 0) {
                std::memcpy(FOut.data() + FMade, from, n);
                FAdler = isal_adler32(FAdler, FOut.data() + FMade, n);
                FMade += n;
                FTotalOut += n;
                FStoredLength -= std::uint32_t(n);
            }
            return n;
        };
        FLeft.first += copy(FLeft.bytes.data() + FLeft.first, FLeft.Whole());
        FAt += copy(FIn.data() + FAt, FIn.size() - FAt);
        if (FStoredLength > 0)
            return false;
        FPhase = FLastBlock ? Phase::Trailer : Phase::BlockStart;
        return true;
    }

    // A block of Huffman codes, by ISA-L. (It never sees a stored block:
    // there it steps back from its bits to a byte boundary in its input,
    // which would reach before the input for bits that came with an
    // earlier call.)
    bool RunCoded(Status& status)
    {
        if (FChecking) {
            // The rules may have had some of these bytes before, when they
            // were handed back.
            const std::size_t from = std::size_t(std::min<std::uint64_t>(FCheckAt - FInputAt, FIn.size()));
            FCheckAt += FRules.Add(FIn.subspan(from));
            const DynamicHeaderRules::Verdict verdict = FRules.Read();
            if (verdict == DynamicHeaderRules::Verdict::Wrong) {
                status = Status::Refused;
                return false;
            }
            FChecking = verdict == DynamicHeaderRules::Verdict::Pending;
        }
        std::uint8_t none = 0;
        const std::size_t inNow = std::min(FIn.size() - FAt, kMostAtOnce);
        const std::size_t outNow = std::min(FOut.size() - FMade, kMostAtOnce);
        FIsal->next_in = inNow > 0 ? const_cast<std::uint8_t*>(FIn.data() + FAt) : &none;
        FIsal->avail_in = std::uint32_t(inNow);
        FIsal->next_out = outNow > 0 ? FOut.data() + FMade : &none;
        FIsal->avail_out = std::uint32_t(outNow);
        const int rc = isal_inflate(FIsal.get());
        if (rc < 0 || FIsal->avail_in > inNow || FIsal->avail_out > outNow) {
            status = Status::Refused;
            return false;
        }
        const std::size_t taken = inNow - FIsal->avail_in, made = outNow - FIsal->avail_out;
        FAdler = isal_adler32(FAdler, FOut.data() + FMade, made);
        FAt += taken;
        FMade += made;
        FTotalOut += made;
        // Nothing comes out of a block before all of its header has been
        // read, by the rules too.
        if (FChecking && (made > 0 || FIsal->block_state == ISAL_BLOCK_FINISH)) {
            status = Status::Refused;
            return false;
        }
        if (FIsal->block_state == ISAL_BLOCK_FINISH) {
            // What follows the block: ISA-L's bits.
            const int bits = FIsal->read_in_length;
            const std::uint64_t held = bits >= 64 ? FIsal->read_in : FIsal->read_in & ((std::uint64_t(1) << bits) - 1);
            FLeft = {};
            FLeft.bits = bits % 8;
            FLeft.partial = std::uint8_t(held & ((1u << FLeft.bits) - 1));
            for (int i = 0; i < bits / 8; ++i)
                FLeft.Add(std::uint8_t(held >> (FLeft.bits + 8 * i)));
            FPhase = FLastBlock ? Phase::Trailer : Phase::BlockStart;
            return true;
        }
        return (taken > 0 || made > 0) && FAt < FIn.size() && FMade < FOut.size();
    }

    // The Adler-32 of the output, big-endian, from the next whole byte.
    bool TakeTrailer(Status& status)
    {
        FLeft.partial = 0;
        FLeft.bits = 0;
        for (std::uint8_t byte = 0; FTrailerBytes < 4 && NextByte(byte); ++FTrailerBytes)
            FTrailer = FTrailer << 8 | byte;
        if (FTrailerBytes < 4)
            return false;
        status = FTrailer == FAdler ? Status::Ended : Status::Refused;
        // Bytes read ahead past the stream's end are not the stream's.
        GiveBackWholeBytes();
        return false;
    }

    // Whole bytes taken but not used yet (left over from a block, or held by
    // ISA-L as bits) are handed back when they were taken in this call (the
    // latest bytes taken always are this call's), so that what a call says
    // it took ends where the stream does, as with zlib. ISA-L's bits are
    // handed back only when the output is full (it then holds bits it
    // cannot use yet, which may reach past the stream's end); when its
    // input has run out it needs them all for its next code, and when it
    // has only part of a block's header it keeps the rest in a buffer of
    // its own, behind them.
    void GiveBackWholeBytes()
    {
        const auto back = [&](std::size_t held) {
            const std::size_t n = std::min(held, FAt);
            FAt -= n;
            return n;
        };
        if (FPhase != Phase::Coded) {
            FLeft.end -= back(FLeft.Whole());
            return;
        }
        if (FMade < FOut.size() || FIsal->block_state == ISAL_BLOCK_HDR)
            return;
        int count = FIsal->read_in_length;
        count -= int(back(std::size_t(count / 8)) * 8);
        FIsal->read_in = count == 0 ? 0 : FIsal->read_in & ((std::uint64_t(1) << count) - 1);
        FIsal->read_in_length = count;
    }

    // The last 32 KiB of output (or all of it, when less) as ISA-L's window
    // for the block that starts: from the output of this call where it
    // reaches that far, from what was kept of earlier calls before it.
    bool SetWindow()
    {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(FTotalOut, kWindow));
        if (n == 0)
            return true;
        std::uint8_t* window = FOut.data() + FMade - std::min(FMade, n);
        if (FMade < n) {
            const std::size_t kept = n - FMade;
            std::memcpy(FWindow.data(), FHistory.data() + FHistoryBytes - kept, kept);
            if (FMade > 0)
                std::memcpy(FWindow.data() + kept, FOut.data(), FMade);
            window = FWindow.data();
        }
        return isal_inflate_set_dict(FIsal.get(), window, std::uint32_t(n)) == COMP_OK;
    }

    // Keeps the last 32 KiB of output at the end of a call, since the
    // caller's output may not stay.
    void KeepHistory()
    {
        if (FMade >= kWindow) {
            std::memcpy(FHistory.data(), FOut.data() + FMade - kWindow, kWindow);
            FHistoryBytes = kWindow;
            return;
        }
        const std::size_t keep = std::min(FHistoryBytes, kWindow - FMade);
        std::memmove(FHistory.data(), FHistory.data() + FHistoryBytes - keep, keep);
        if (FMade > 0)
            std::memcpy(FHistory.data() + keep, FOut.data(), FMade);
        FHistoryBytes = keep + FMade;
    }

    std::unique_ptr<inflate_state> FIsal;
    DynamicHeaderRules FRules;  // zlib's, for each dynamic block's header
    bool FChecking = false;     // the current block's header not all read by them yet
    std::uint64_t FCheckAt = 0; // where in the stream they take their next byte
    Phase FPhase = Phase::StreamHeader;
    Status FStatus = Status::Going;
    std::uint8_t FHeader[6]{};
    int FHeaderBytes = 0;
    bool FLastBlock = false;        // the current block's own BFINAL bit
    Bits FLeft;                     // taken and not used yet
    std::uint32_t FStoredLength = 0; // of a stored block: its length (and complement), then what is left of it
    int FStoredBytes = 0;
    std::uint32_t FAdler = 1;
    std::uint32_t FTrailer = 0;
    int FTrailerBytes = 0;
    std::uint64_t FTotalOut = 0;
    std::uint64_t FInputAt = 0;         // where in the stream this call's input starts
    std::vector<std::uint8_t> FHistory; // the last output before this call
    std::size_t FHistoryBytes = 0;
    std::vector<std::uint8_t> FWindow;  // a window put together from both
    // This call's buffers and how far it has got in them.
    std::span<const std::uint8_t> FIn;
    std::span<std::uint8_t> FOut;
    std::size_t FAt = 0;
    std::size_t FMade = 0;
};

#endif

} // namespace

bool InflateLibraryBuilt(InflateLibrary library)
{
#ifdef SEETHROUGH_HAVE_ISAL
    return library == InflateLibrary::Zlib || library == InflateLibrary::Isal;
#else
    return library == InflateLibrary::Zlib;
#endif
}

const char* InflateLibraryName(InflateLibrary library)
{
    return library == InflateLibrary::Isal ? "ISA-L" : "zlib";
}

ZlibStreamInflater::ZlibStreamInflater(InflateLibrary library)
{
    if (!InflateLibraryBuilt(library))
        throw std::invalid_argument(std::string(InflateLibraryName(library)) + " is not in this build");
#ifdef SEETHROUGH_HAVE_ISAL
    if (library == InflateLibrary::Isal) {
        FBackend = std::make_unique<IsalBackend>();
        return;
    }
#endif
    FBackend = std::make_unique<ZlibBackend>();
}

ZlibStreamInflater::~ZlibStreamInflater() = default;

ZlibStreamInflater::Step ZlibStreamInflater::Inflate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    return FBackend->Inflate(in, out);
}
