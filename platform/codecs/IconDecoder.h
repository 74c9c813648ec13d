#pragma once
// The icon reader: Windows icon files, with DIB and PNG entries.

#include "FileBytes.h"
#include "PictureDecoder.h"
#include "PixelSink.h"
#include "PixelTypes.h"
#include "PngDecoder.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The entry an IconDecoder chose, and how its pixels were drawn.
struct IconEntryFacts {
    int number = 0; // counted from 1, in directory order
    bool png = false;
    int bitCount = 0; // of a DIB entry
    PngTransparency pngTransparency = PngTransparency::None; // of a PNG entry
    bool ownAlpha = false; // a DIB entry's own alpha was used (known once read)
};

// An icon file whose directory has been read, with the entry that suits a
// 32 × 32 icon on a 32-bit display chosen and its image header read. The
// source must outlive it.
class IconDecoder : public PictureDecoder {
public:
    // Throws Exception "<name>: bad ICO: <fault>", or the chosen entry's
    // reader's message naming "<name>: entry N" (also when no entry's image
    // header can be read: then the first entry's).
    IconDecoder(ByteSource& source, const std::string& name, const ReadLimits& limits = {});
    ~IconDecoder() override;
    IconDecoder(const IconDecoder&) = delete;
    IconDecoder& operator=(const IconDecoder&) = delete;

    int Width() const override;
    int Height() const override;
    // Straight, as the icon is converted for drawing: onto black, then
    // blended by its alpha.
    FourthByteKind FourthByte() const override { return FourthByteKind::Straight; }
    // The chosen entry's pixels as straight B,G,R,A: the entry's own alpha
    // when it has any non-zero alpha byte, else 0 (all four bytes) where the
    // mask is set and 255 elsewhere.
    void ReadRows(PixelSink& sink) override;
    // "icon: W × H entry, " and the chosen entry's kind and transparency.
    std::string Described() const override;
    // The chosen entry's values, as its DIB or PNG holds them.
    void ReadFileValues(FileValueSink& sink) override;
    // What the chosen entry's reader holds.
    std::uint64_t ReadingMemory(SinkRows rows) const override;

private:
    struct State;
    std::unique_ptr<State> FState;
};
