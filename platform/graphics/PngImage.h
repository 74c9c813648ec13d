#pragma once
// The PNG reader, on libspng.

#include "Graphics.h"

#include <cstdint>
#include <span>
#include <string>

// The three ways a PNG file is drawn.
enum class TPngTransparency {
    None,   // no alpha channel, no tRNS chunk: an opaque copy
    Colour, // one transparent colour (tRNS colour, or exactly one palette entry below full opacity)
    Alpha,  // per-pixel alpha
};

// Decodes a PNG stream into `out` as pf32bit, afIgnored, straight (not
// premultiplied) B,G,R,A: alpha 255 everywhere for None, 0 or 255 for Colour,
// the file's alpha for Alpha. Throws Exception "<name>: bad PNG: <fault>".
TPngTransparency DecodePng(std::span<const std::uint8_t> data, const std::string& name, TBitmap& out);

class TPngImage : public TGraphic {
public:
    int Width() const override { return FImage.Width(); }
    int Height() const override { return FImage.Height(); }
    void LoadFromFile(const std::string& path) override;
    void LoadFromBytes(std::span<const std::uint8_t> data, const std::string& name);

    TPngTransparency Transparency() const { return FTransparency; }
    // The decoded picture: premultiplied with afDefined unless Transparency is None.
    const TBitmap& Image() const { return FImage; }

protected:
    void DrawOn(TCanvas& canvas, int x, int y) const override;

private:
    TBitmap FImage;
    TPngTransparency FTransparency = TPngTransparency::None;
};
