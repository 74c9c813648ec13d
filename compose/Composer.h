#pragma once
// The composed bitmap of one display, made off screen: the texture tiled
// from the top-left corner with the picture drawn over it piece by piece, as
// its reader delivers the pieces, while they are still in the processor's
// cache. The bitmap is the display's only picture-sized buffer.

#include "BackgroundTask.h"
#include "Graphics.h"
#include "PixelSink.h"

#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

// How the picture's pixels are drawn over the texture.
enum class Drawing {
    Copy,          // an opaque copy, all four bytes
    Keyed,         // a copy, then every pixel of the bottom-left pixel's colour shows the texture
    Straight,      // blended by alpha, the colour bytes not yet premultiplied
    Premultiplied, // blended by alpha, the colour bytes premultiplied
};

// Draws `count` pixels at (x, y) of the composed picture onto `dst`, its
// memory there: the texture first, then the pixels blended over it (their
// colour premultiplied first unless `premultiplied`, in place). `pixels`
// may be `dst`: the picture's own pixels are then composed where they lie,
// over the texture's row read again.
void BlendOverTexture(std::uint8_t* dst, std::uint8_t* pixels, const TBitmap& texture, int y, int x, int count,
                      bool premultiplied);

class Composer : public PixelSink {
public:
    // A bitmap of width × height to draw on. Without a texture (it could not
    // be read) the pixels are taken and dropped, and the result is white.
    // Throws EOutOfMemory when the bitmap cannot be had. Once `stop` is
    // requested, the next Put throws ReadingStopped, so that the reader
    // gives up within a piece of a row.
    Composer(int width, int height, const TBitmap* texture, Drawing drawing, std::stop_token stop = {});
    ~Composer() override;

    void Put(int y, int x, std::uint8_t* pixels, int count) override;
    // The bitmap's row where the pixels are copied; blended pixels are
    // taken from the reader's own piece.
    std::uint8_t* RowMemory(int y) override;
    // The bitmap's row for every drawing: pixels gathered and put from there
    // are drawn in place (blended ones over the texture's row, read again).
    std::uint8_t* GatherMemory(int y) override;
    void CheckStopped() override;

    // The composed bitmap, once the reader has delivered every pixel.
    std::unique_ptr<TBitmap> Finish();
    // The colour that Finish made transparent (B, G, R), when the colour key
    // was applied.
    std::optional<std::array<std::uint8_t, 3>> KeyColour() const { return FKey; }

private:
    void StartPrefault();
    void StopPrefault();

    int FWidth;
    int FHeight;
    const TBitmap* FTexture;
    Drawing FDrawing;
    std::stop_token FStop;
    std::unique_ptr<TBitmap> FBitmap;
    std::optional<std::array<std::uint8_t, 3>> FKey;
    bool FPrefaultPending = false;
    BackgroundTask FPrefault;
};
