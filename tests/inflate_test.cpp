// zlib streams built bit by bit, so that every kind of block and every fault
// a PNG's image data can hold is exactly as chosen. Each inflater of the
// build (zlib's, and ISA-L's where the build has it) must give what zlib's
// own inflate gives, called directly: the same bytes, ending at the same
// byte, for a stream it accepts, and a refusal for one it refuses, however
// the input and the output are cut into pieces.

#include "Encode.h"
#include "InflateProbes.h"
#include "ZlibStreamInflater.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Status = ZlibStreamInflater::Status;

// ---- deflate data, bit by bit ----

// Bits as deflate packs them: from the lowest bit of each byte up.
class BitWriter {
public:
    void Put(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            FByte = std::uint8_t(FByte | ((value >> i) & 1u) << FBits);
            if (++FBits == 8)
                Flush();
        }
    }
    // A Huffman code goes in from its first (highest) bit.
    void Code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            Put(code >> i, 1);
    }
    void ToByte()
    {
        if (FBits > 0)
            Flush();
    }
    void Bytes(const ::Bytes& bytes)
    {
        ToByte();
        FOut.insert(FOut.end(), bytes.begin(), bytes.end());
    }
    ::Bytes Done()
    {
        ToByte();
        return FOut;
    }

private:
    void Flush()
    {
        FOut.push_back(FByte);
        FByte = 0;
        FBits = 0;
    }
    ::Bytes FOut;
    std::uint8_t FByte = 0;
    int FBits = 0;
};

// The canonical codes of a set of code lengths (0: no code).
std::vector<std::uint32_t> CodesOf(const std::vector<int>& lengths)
{
    std::array<std::uint32_t, 16> count{}, next{};
    for (const int l : lengths)
        if (l > 0)
            ++count[std::size_t(l)];
    std::uint32_t code = 0;
    for (std::size_t bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i] > 0)
            codes[i] = next[std::size_t(lengths[i])]++;
    return codes;
}

// What a block holds: literals, matches and its end, or codes as they are
// stored, for codes that stand for nothing.
struct Symbol {
    int literal = -1;  // 0-255, 256 the end of the block
    int length = 0;    // a match of this length...
    int distance = 0;  // ...this far back
    // A literal/length code as stored (257-287) with the extra bits of its
    // length, and a distance code (0-31; none: -1) with none.
    int lengthCode = -1;
    int lengthExtra = 0;
    int distanceCode = -1;
};
Symbol Lit(int byte) { return {byte}; }
Symbol Match(int length, int distance) { return {-1, length, distance}; }
Symbol Coded(int lengthCode, int lengthExtra = 0, int distanceCode = -1)
{
    return {-1, 0, 0, lengthCode, lengthExtra, distanceCode};
}
const Symbol kEnd{256};

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The last code whose base is at most `value`.
int CodeFor(const int* base, int count, int value)
{
    int code = 0;
    while (code + 1 < count && base[code + 1] <= value)
        ++code;
    return code;
}

// A block's codes: lengths of the literal/length and the distance codes.
struct Codes {
    std::vector<int> literals;
    std::vector<int> distances;
};

Codes FixedCodes()
{
    Codes c{std::vector<int>(288), std::vector<int>(32, 5)};
    for (int i = 0; i < 288; ++i)
        c.literals[std::size_t(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return c;
}

// Complete codes for every symbol a dynamic block may have: 286
// literal/length codes of 8 and 9 bits, 30 distance codes of 4 and 5.
Codes FullCodes()
{
    Codes c{std::vector<int>(286, 9), std::vector<int>(30, 5)};
    std::fill_n(c.literals.begin(), 226, 8);
    std::fill_n(c.distances.begin(), 2, 4);
    return c;
}

// Codes for literal 'a', the end and length code 257 (a match of 3), and
// the given distance code lengths.
Codes SmallCodes(std::vector<int> distances)
{
    Codes c{std::vector<int>(258), std::move(distances)};
    c.literals['a'] = 1;
    c.literals[256] = 2;
    c.literals[257] = 2;
    return c;
}

// The symbols' bits under `codes`; `out` is what they stand for, so far.
void PutSymbols(BitWriter& bits, const Codes& codes, const std::vector<Symbol>& symbols, ::Bytes& out)
{
    const std::vector<std::uint32_t> lit = CodesOf(codes.literals), dist = CodesOf(codes.distances);
    const auto put = [&](const std::vector<int>& lengths, const std::vector<std::uint32_t>& c, int symbol) {
        if (symbol >= int(lengths.size()) || lengths[std::size_t(symbol)] == 0)
            throw std::logic_error("no code for symbol " + std::to_string(symbol));
        bits.Code(c[std::size_t(symbol)], lengths[std::size_t(symbol)]);
    };
    for (const Symbol& s : symbols) {
        if (s.lengthCode >= 0) {
            put(codes.literals, lit, s.lengthCode);
            const int l = s.lengthCode - 257;
            if (l >= 29)
                continue;
            bits.Put(std::uint32_t(s.lengthExtra), kLengthExtra[l]);
            if (s.distanceCode < 0)
                continue;
            put(codes.distances, dist, s.distanceCode);
            if (s.distanceCode >= 30)
                continue;
            const int length = kLengthBase[l] + s.lengthExtra, distance = kDistanceBase[s.distanceCode];
            for (int i = 0; i < length; ++i)
                out.push_back(std::size_t(distance) <= out.size() ? out[out.size() - std::size_t(distance)] : 0);
        } else if (s.literal >= 0) {
            put(codes.literals, lit, s.literal);
            if (s.literal < 256)
                out.push_back(std::uint8_t(s.literal));
        } else {
            const int l = CodeFor(kLengthBase, 29, s.length), d = CodeFor(kDistanceBase, 30, s.distance);
            put(codes.literals, lit, 257 + l);
            bits.Put(std::uint32_t(s.length - kLengthBase[l]), kLengthExtra[l]);
            put(codes.distances, dist, d);
            bits.Put(std::uint32_t(s.distance - kDistanceBase[d]), kDistanceExtra[d]);
            for (int i = 0; i < s.length; ++i)
                out.push_back(std::size_t(s.distance) <= out.size() ? out[out.size() - std::size_t(s.distance)] : 0);
        }
    }
}

void StoredBlock(BitWriter& bits, bool last, const ::Bytes& data, ::Bytes& out, std::uint16_t complement = 0xFFFF)
{
    bits.Put(last, 1);
    bits.Put(0, 2);
    bits.ToByte();
    const auto length = std::uint16_t(data.size());
    bits.Put(length, 16);
    bits.Put(std::uint16_t(length ^ complement), 16);
    bits.Bytes(data);
    out.insert(out.end(), data.begin(), data.end());
}

void FixedBlock(BitWriter& bits, bool last, const std::vector<Symbol>& symbols, ::Bytes& out)
{
    bits.Put(last, 1);
    bits.Put(1, 2);
    PutSymbols(bits, FixedCodes(), symbols, out);
}

// A dynamic block's header as it is stored: the code lengths run-length
// coded by the code length code.
struct DynamicHeader {
    DynamicHeader(Codes c) : codes(std::move(c)) {}
    Codes codes;
    // The code length code's lengths, by symbol (16, 17, 18 repeat); by
    // default 4 bits for each of 0-15.
    std::vector<int> lengthCode;
    // Code length symbols and their extra bits; by default each length once.
    std::vector<std::pair<int, int>> runs;
    // HLIT, HDIST as stored, when not the codes' counts.
    std::optional<int> hlit, hdist;
};

std::vector<int> FourBitsEach()
{
    std::vector<int> lengths(19, 0);
    std::fill_n(lengths.begin(), 16, 4);
    return lengths;
}

// A complete code length code with the three repeat symbols too.
std::vector<int> WithRepeats()
{
    std::vector<int> lengths(19, 4);
    std::fill(lengths.begin() + 13, lengths.end(), 5);
    return lengths;
}

void DynamicBlock(BitWriter& bits, bool last, const DynamicHeader& h, const std::vector<Symbol>& symbols, ::Bytes& out)
{
    static constexpr int Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const std::vector<int> lengthCode = h.lengthCode.empty() ? FourBitsEach() : h.lengthCode;
    std::vector<std::pair<int, int>> runs = h.runs;
    if (runs.empty()) {
        for (const int l : h.codes.literals)
            runs.emplace_back(l, 0);
        for (const int l : h.codes.distances)
            runs.emplace_back(l, 0);
    }
    bits.Put(last, 1);
    bits.Put(2, 2);
    bits.Put(std::uint32_t(h.hlit.value_or(int(h.codes.literals.size()) - 257)), 5);
    bits.Put(std::uint32_t(h.hdist.value_or(int(h.codes.distances.size()) - 1)), 5);
    bits.Put(19 - 4, 4);
    for (const int symbol : Order)
        bits.Put(std::uint32_t(lengthCode[std::size_t(symbol)]), 3);
    const std::vector<std::uint32_t> codes = CodesOf(lengthCode);
    for (const auto& [symbol, extra] : runs) {
        bits.Code(codes[std::size_t(symbol)], lengthCode[std::size_t(symbol)]);
        bits.Put(std::uint32_t(extra), symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0);
    }
    PutSymbols(bits, h.codes, symbols, out);
}

// ---- the zlib wrapper ----

struct Wrapper {
    Wrapper(int c = 0x78, std::optional<int> f = {}, bool d = false, bool w = false)
        : cmf(c), flg(f), dictionary(d), wrongAdler(w)
    {
    }
    int cmf;
    std::optional<int> flg; // as stored; by default the one that makes the check right
    bool dictionary;        // FDICT
    bool wrongAdler;
};

// The zlib stream of deflate data that stands for `content`.
::Bytes Zlib(const ::Bytes& deflate, const ::Bytes& content, const Wrapper& w = {})
{
    int flg = w.dictionary ? 0x20 : 0;
    while ((w.cmf * 256 + flg) % 31 != 0)
        ++flg;
    ::Bytes s{std::uint8_t(w.cmf), std::uint8_t(w.flg.value_or(flg))};
    if (w.dictionary)
        s.insert(s.end(), {0, 0, 0, 1});
    s.insert(s.end(), deflate.begin(), deflate.end());
    std::uint32_t adler = std::uint32_t(adler32(1, content.data(), uInt(content.size())));
    if (w.wrongAdler)
        adler ^= 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(std::uint8_t(adler >> shift));
    return s;
}

template <class Build>
::Bytes Stream(Build&& build, const Wrapper& w = {})
{
    BitWriter bits;
    ::Bytes content;
    build(bits, content);
    return Zlib(bits.Done(), content, w);
}

// Bytes of no visible pattern.
::Bytes Noise(std::size_t count, std::uint32_t seed)
{
    ::Bytes b(count);
    for (std::uint8_t& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = std::uint8_t(seed >> 24);
    }
    return b;
}

// Rows like a picture's: noise that repeats with small changes, so that
// zlib finds matches near and far.
::Bytes PictureLike(std::size_t count)
{
    ::Bytes b = Noise(count, 7);
    for (std::size_t i = 1500; i < count; ++i)
        if (b[i] % 3 != 0)
            b[i] = b[i - 1500];
    return b;
}

// The zlib stream of zlib's own deflate, as a PNG writer calls it: `level`,
// `strategy`, and every `flushEvery` bytes a flush of the given kind.
::Bytes Deflated(const ::Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY, std::size_t flushEvery = 0,
                 int flush = Z_SYNC_FLUSH)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    ::Bytes out(deflateBound(&z, uLong(data.size())) + 1024 + data.size() / 16);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const std::size_t step = flushEvery > 0 ? flushEvery : data.size();
    for (std::size_t at = 0; at < data.size(); at += step) {
        const std::size_t n = std::min(step, data.size() - at);
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = uInt(n);
        const bool lastPiece = at + n == data.size();
        deflate(&z, lastPiece ? Z_FINISH : flushEvery > 0 ? flush : Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// ---- the table ----

struct StreamCase {
    std::string name;
    Status zlib; // what zlib makes of all of it: the table means what it says
    ::Bytes stream;
};

std::vector<StreamCase> Streams()
{
    constexpr Status Accepted = Status::Ended, Refused = Status::Refused, Unended = Status::Going;
    const ::Bytes abc{'a', 'b', 'c'};
    std::vector<StreamCase> cases;
    const auto add = [&](std::string name, Status zlib, ::Bytes stream) {
        cases.push_back({std::move(name), zlib, std::move(stream)});
    };
    using Build = std::function<void(BitWriter&, ::Bytes&)>;
    const auto built = [&](std::string name, Status zlib, const Build& build, const Wrapper& w = {}) {
        add(std::move(name), zlib, Stream(build, w));
    };

    // Blocks of every kind, as they should be.
    built("stored block", Accepted, [&](BitWriter& b, ::Bytes& out) { StoredBlock(b, true, abc, out); });
    built("empty stored block", Accepted, [&](BitWriter& b, ::Bytes& out) { StoredBlock(b, true, {}, out); });
    built("fixed block", Accepted, [&](BitWriter& b, ::Bytes& out) {
        FixedBlock(b, true, {Lit('a'), Lit(200), Match(3, 1), Match(258, 2), Match(10, 5), kEnd}, out);
    });
    built("dynamic block", Accepted, [&](BitWriter& b, ::Bytes& out) {
        DynamicBlock(b, true, {FullCodes()}, {Lit('x'), Lit('y'), Match(100, 2), Lit(255), Match(40, 101), kEnd}, out);
    });
    built("a length of 258 as code 284 with all its extra bits", Accepted, [&](BitWriter& b, ::Bytes& out) {
        FixedBlock(b, true, {Lit('x'), Coded(284, 31, 0), kEnd}, out);
    });
    built("blocks of all three kinds, matches reaching across them", Accepted, [&](BitWriter& b, ::Bytes& out) {
        StoredBlock(b, false, Noise(700, 1), out);
        FixedBlock(b, false, {Match(200, 650), Lit(1), kEnd}, out);
        StoredBlock(b, false, {}, out);
        DynamicBlock(b, false, {FullCodes()}, {Match(258, 900), Lit(9), Match(30, 1), kEnd}, out);
        FixedBlock(b, true, {Match(50, 1000), kEnd}, out);
    });
    built("a distance as far back as there is output", Accepted, [&](BitWriter& b, ::Bytes& out) {
        FixedBlock(b, true, {Lit(1), Lit(2), Lit(3), Match(3, 3), kEnd}, out);
    });
    built("a window of 256 bytes named, a distance of 1000 used", Accepted, [&](BitWriter& b, ::Bytes& out) {
        StoredBlock(b, false, Noise(1200, 2), out);
        FixedBlock(b, true, {Match(20, 1000), kEnd}, out);
    }, {0x08});
    built("a literal/length code of the end alone, of one bit", Accepted, [&](BitWriter& b, ::Bytes& out) {
        Codes c{std::vector<int>(257), {1}};
        c.literals[256] = 1;
        DynamicBlock(b, true, {c}, {kEnd}, out);
    });
    built("a distance code of one code of one bit", Accepted, [&](BitWriter& b, ::Bytes& out) {
        DynamicBlock(b, true, {SmallCodes({1})}, {Lit('a'), Match(3, 1), kEnd}, out);
    });
    built("no distance code at all, none used", Accepted, [&](BitWriter& b, ::Bytes& out) {
        DynamicBlock(b, true, {SmallCodes({0})}, {Lit('a'), kEnd}, out);
    });
    built("a code length repeated from the literals into the distances", Accepted, [&](BitWriter& b, ::Bytes& out) {
        DynamicHeader h{SmallCodes({2, 2, 2, 2})};
        h.codes.literals.assign(258, 0);
        h.codes.literals[255] = 1;
        h.codes.literals[256] = 2;
        h.codes.literals[257] = 2;
        h.lengthCode = WithRepeats();
        h.runs = {{18, 127}, {18, 106}, {1, 0}, {2, 0}, {16, 2}}; // 138 + 117 zeros, 1, then 2 six times
        DynamicBlock(b, true, h, {Lit(255), kEnd}, out);
    });
    const ::Bytes picture = PictureLike(300000), noise = Noise(70000, 3);
    const ::Bytes small(picture.begin(), picture.begin() + 40000);
    add("empty blocks between blocks (zlib's Z_SYNC_FLUSH)", Accepted,
        Deflated(small, 6, Z_DEFAULT_STRATEGY, 3000));
    add("full flushes (zlib's Z_FULL_FLUSH)", Accepted,
        Deflated(small, 6, Z_DEFAULT_STRATEGY, 7000, Z_FULL_FLUSH));
    add("many blocks, matches across 32 KiB (zlib level 6)", Accepted, Deflated(picture, 6));
    add("many blocks (zlib level 1)", Accepted, Deflated(picture, 1));
    add("fixed codes only (zlib's Z_FIXED)", Accepted, Deflated(small, 6, Z_FIXED));
    add("literals only (zlib's Z_HUFFMAN_ONLY)", Accepted, Deflated(noise, 6, Z_HUFFMAN_ONLY));
    add("stored blocks only (zlib level 0)", Accepted, Deflated(noise, 0));

    // Faults of the blocks.
    built("stored block whose length and its complement differ", Refused,
          [&](BitWriter& b, ::Bytes& out) { StoredBlock(b, true, abc, out, 0xFFFE); });
    built("block type 3", Refused, [&](BitWriter& b, ::Bytes&) {
        b.Put(1, 1);
        b.Put(3, 2);
    });
    built("fixed literal/length code 286", Refused,
          [&](BitWriter& b, ::Bytes& out) { FixedBlock(b, true, {Lit('a'), Coded(286), kEnd}, out); });
    built("fixed literal/length code 287", Refused,
          [&](BitWriter& b, ::Bytes& out) { FixedBlock(b, true, {Lit('a'), Coded(287), kEnd}, out); });
    built("fixed distance code 30", Refused,
          [&](BitWriter& b, ::Bytes& out) { FixedBlock(b, true, {Lit('a'), Coded(257, 0, 30), kEnd}, out); });
    built("fixed distance code 31", Refused,
          [&](BitWriter& b, ::Bytes& out) { FixedBlock(b, true, {Lit('a'), Coded(257, 0, 31), kEnd}, out); });
    built("a distance back before the first byte", Refused,
          [&](BitWriter& b, ::Bytes& out) { FixedBlock(b, true, {Match(3, 1), kEnd}, out); });
    built("a distance one further back than there is output", Refused, [&](BitWriter& b, ::Bytes& out) {
        FixedBlock(b, true, {Lit(1), Lit(2), Lit(3), Match(3, 4), kEnd}, out);
    });
    built("a distance further back than the stored block before it", Refused, [&](BitWriter& b, ::Bytes& out) {
        StoredBlock(b, false, Noise(300, 5), out);
        FixedBlock(b, true, {Match(5, 301), kEnd}, out);
    });
    built("a distance further back than the blocks before it, in a dynamic block", Refused,
          [&](BitWriter& b, ::Bytes& out) {
              StoredBlock(b, false, Noise(5000, 6), out);
              DynamicBlock(b, true, {FullCodes()}, {Lit(1), Match(10, 5002), kEnd}, out);
          });
    built("a distance code used where there is none", Refused, [&](BitWriter& b, ::Bytes& out) {
        DynamicBlock(b, true, {SmallCodes({0})}, {Lit('a'), Coded(257)}, out);
        b.Put(0, 8); // whatever might stand for a distance
    });
    built("no end-of-block code", Refused, [&](BitWriter& b, ::Bytes& out) {
        Codes c = SmallCodes({1, 1});
        c.literals[256] = 0;
        c.literals['b'] = 2;
        DynamicBlock(b, true, {c}, {Lit('a'), Lit('b')}, out);
    });
    // Faults of a dynamic block's header, the block's data using only codes
    // there are, so that a lenient inflater would take it.
    const std::vector<Symbol> usesFull{Lit('x'), Match(10, 1), Lit('y'), kEnd};
    const std::vector<Symbol> usesSmall{Lit('a'), Match(3, 1), kEnd};
    const auto header = [&](std::string name, const DynamicHeader& h, const std::vector<Symbol>& symbols) {
        built(std::move(name), Refused, [&](BitWriter& b, ::Bytes& out) { DynamicBlock(b, true, h, symbols, out); });
    };
    DynamicHeader h{FullCodes()};
    h.codes.literals[280] = 8; // a code of 9 bits made 8
    header("over-subscribed literal/length code", h, usesFull);
    h = {FullCodes()};
    h.codes.literals[285] = 0;
    header("incomplete literal/length code", h, usesFull);
    h = {FullCodes()};
    h.codes.distances[29] = 4;
    header("over-subscribed distance code", h, usesFull);
    h = {FullCodes()};
    h.codes.distances[29] = 0;
    header("incomplete distance code of 29 codes", h, usesFull);
    header("incomplete distance code of one code of two bits", {SmallCodes({2})}, usesSmall);
    header("incomplete distance code of two codes", {SmallCodes({1, 2})}, usesSmall);
    h = {FullCodes()};
    h.lengthCode = FourBitsEach();
    h.lengthCode[0] = 3;
    header("over-subscribed code length code", h, usesFull);
    h.lengthCode[0] = 4;
    h.lengthCode[14] = 0; // a length no code has
    header("incomplete code length code", h, usesFull);
    h.lengthCode.assign(19, 0);
    h.runs.clear();
    built("a code length code of no codes", Refused, [&](BitWriter& b, ::Bytes& out) {
        DynamicBlock(b, true, h, {}, out);
        b.Put(0, 30); // zlib reads a bit for each length, all 0: no end-of-block code
        for (int i = 0; i < 10; ++i)
            b.Put(0, 30);
    });
    h = {FullCodes()};
    h.lengthCode = WithRepeats();
    h.runs = {{16, 0}};
    header("a code length repeat with nothing before it", h, {});
    h = {SmallCodes({1, 1})};
    h.lengthCode = WithRepeats();
    for (const int l : h.codes.literals)
        h.runs.emplace_back(l, 0);
    h.runs.emplace_back(1, 0);
    h.runs.emplace_back(16, 0); // three more lengths where one is left
    header("a code length repeat past the end", h, usesSmall);
    h.runs.resize(h.codes.literals.size());
    h.runs.emplace_back(18, 0); // eleven zeros where two are left
    header("zero lengths repeated past the end", h, usesSmall);
    h = {FullCodes()};
    h.hlit = 30;
    header("287 literal/length codes", h, usesFull);
    h = {FullCodes()};
    h.codes.distances.resize(31, 0);
    header("31 distance codes", h, usesFull);

    // The zlib wrapper.
    const auto stored = [&](std::string name, Status zlib, const Wrapper& w) {
        built(std::move(name), zlib, [&](BitWriter& b, ::Bytes& out) { StoredBlock(b, true, abc, out); }, w);
    };
    stored("wrong Adler-32", Refused, {0x78, {}, false, true});
    stored("a preset dictionary (FDICT)", Refused, {0x78, {}, true});
    stored("a window of 64 KiB (CINFO 8)", Refused, {0x88});
    stored("CINFO 15", Refused, {0xF8});
    stored("wrong header check bits (FCHECK)", Refused, {0x78, 0x9D});
    stored("method 7", Refused, {0x77});
    stored("method 15", Refused, {0x7F});
    // Bytes after the end: of a stored block, then of coded blocks, whose
    // last bits an inflater may have read ahead together with the checksum
    // and what follows it.
    ::Bytes after = cases.front().stream;
    after.push_back(0);
    add("a byte after the stream's end", Accepted, after);
    after.insert(after.end(), 20, 0x55);
    add("bytes after the stream's end", Accepted, after);
    for (const std::size_t at : {std::size_t(2), std::size_t(3)}) {
        after = cases[at].stream;
        after.insert(after.end(), 11, 0xA5);
        add("bytes after the end of a " + cases[at].name, Accepted, after);
    }
    add("the header alone", Unended, {0x78, 0x9C});
    add("nothing", Unended, {});
    return cases;
}

// ---- running them ----

using Outcome = InflateOutcome;

// zlib's inflate on all of it at once.
Outcome Reference(std::span<const std::uint8_t> stream)
{
    return InflateWithZlib(stream);
}

// Ours, handed the input `inPiece` bytes at a time (the bytes not taken
// again) with `outPiece` bytes of room at a time, until it is over or has
// taken everything and written all it holds.
Outcome Ours(InflateLibrary library, std::span<const std::uint8_t> stream, std::size_t inPiece, std::size_t outPiece)
{
    Outcome o = InflateInPieces(library, stream, inPiece, outPiece);
    EXPECT_EQ(o.fault, "");
    return o;
}

std::vector<InflateLibrary> Libraries()
{
    std::vector<InflateLibrary> built;
    for (const InflateLibrary l : {InflateLibrary::Zlib, InflateLibrary::Isal})
        if (InflateLibraryBuilt(l))
            built.push_back(l);
    return built;
}

// Ours agrees with zlib on the same input: where zlib ends the stream, the
// same bytes up to the same end; where it refuses a stream, a refusal. On a
// stream cut short (`cut`) that zlib refuses whole (`whole`: zlib's outcome
// on all of it), another inflater may look at the fault sooner or later
// than zlib, but none ends the stream; on one it accepts or that has no
// end, ours goes on as zlib does, having written only bytes that the whole
// stream holds.
void ExpectAgreement(const Outcome& ours, const Outcome& zlib, const Outcome& whole, bool cut, const std::string& where)
{
    SCOPED_TRACE(where);
    if (zlib.status == Status::Ended) {
        EXPECT_EQ(ours.status, Status::Ended);
        EXPECT_EQ(ours.read, zlib.read);
        EXPECT_TRUE(ours.out == zlib.out) << ours.out.size() << " bytes against zlib's " << zlib.out.size();
    } else if (whole.status == Status::Refused) {
        if (cut)
            EXPECT_NE(ours.status, Status::Ended);
        else
            EXPECT_EQ(ours.status, Status::Refused);
    } else {
        EXPECT_EQ(ours.status, Status::Going);
        EXPECT_TRUE(ours.out.size() <= whole.out.size() &&
                    std::equal(ours.out.begin(), ours.out.end(), whole.out.begin()));
    }
}

TEST(ZlibStreamInflater, every_stream_gets_zlibs_answer_from_every_library_however_it_comes)
{
    for (const InflateLibrary library : Libraries())
        for (const StreamCase& c : Streams()) {
            SCOPED_TRACE(std::string(InflateLibraryName(library)) + ": " + c.name);
            const Outcome zlib = Reference(c.stream);
            ASSERT_EQ(zlib.status, c.zlib);
            const std::size_t big = c.stream.size() + 1;
            for (const auto& [in, out] : {std::pair<std::size_t, std::size_t>{big, 100000}, {1, 100000}, {big, 1},
                                          {3, 7}, {64, 1000}, {1000, 333}, {65536, 65536}}) {
                if (c.stream.size() > 5000 && (in < 64 || out < 64))
                    continue; // the long streams in small pieces only
                ExpectAgreement(Ours(library, c.stream, in, out), zlib, zlib, false,
                                "input by " + std::to_string(in) + ", output by " + std::to_string(out));
            }
        }
}

TEST(ZlibStreamInflater, a_stream_cut_at_any_byte_gets_zlibs_answer_on_what_is_there)
{
    for (const InflateLibrary library : Libraries())
        for (const StreamCase& c : Streams()) {
            SCOPED_TRACE(std::string(InflateLibraryName(library)) + ": " + c.name);
            const Outcome whole = Reference(c.stream);
            const std::size_t step = c.stream.size() > 5000 ? c.stream.size() / 97 : 1;
            for (std::size_t cut = 0; cut < c.stream.size(); cut += step) {
                const std::span<const std::uint8_t> prefix(c.stream.data(), cut);
                const Outcome zlib = Reference(prefix);
                ExpectAgreement(Ours(library, prefix, cut + 1, 100000), zlib, whole, true, "cut at " + std::to_string(cut));
                // And the whole stream in pieces of that many bytes.
                ExpectAgreement(Ours(library, c.stream, std::max<std::size_t>(cut, 1), 4096), whole, whole, false,
                                "input by " + std::to_string(cut));
            }
        }
}

TEST(ZlibStreamInflater, a_stream_taken_whole_says_nothing_more_and_takes_nothing)
{
    for (const InflateLibrary library : Libraries()) {
        SCOPED_TRACE(InflateLibraryName(library));
        const ::Bytes stream = Streams().front().stream;
        ZlibStreamInflater inflater(library);
        std::vector<std::uint8_t> room(64);
        const ZlibStreamInflater::Step first = inflater.Inflate(stream, room);
        EXPECT_EQ(first.status, Status::Ended);
        const ZlibStreamInflater::Step again = inflater.Inflate(stream, room);
        EXPECT_EQ(again.status, Status::Ended);
        EXPECT_EQ(again.read, 0u);
        EXPECT_EQ(again.written, 0u);
    }
}

} // namespace
