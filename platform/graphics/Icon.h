#pragma once
// The icon reader: Windows icon files, with DIB and PNG entries.

#include "Graphics.h"

#include <cstdint>
#include <span>
#include <string>

class TIcon : public TGraphic {
public:
    int Width() const override { return FImage.Width(); }
    int Height() const override { return FImage.Height(); }
    // Reads the file and keeps the entry that suits a 32 × 32 icon on a 32-bit display.
    void LoadFromFile(const std::string& path) override;
    void LoadFromBytes(std::span<const std::uint8_t> data, const std::string& name);

    // The chosen entry as pf32bit, afIgnored, straight B,G,R,A: the entry's own
    // alpha when it has any non-zero alpha byte, else 0 (all four bytes) where
    // the mask is set and 255 elsewhere.
    const TBitmap& Image() const { return FImage; }

protected:
    void DrawOn(TCanvas& canvas, int x, int y) const override;

private:
    TBitmap FImage;
};
