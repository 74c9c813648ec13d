#pragma once
// The tooltip over the picture: for the pixel under the pointer, what the
// file holds there, how it was drawn and its colour on screen.

#include "Controls.h"
#include "Display.h"
#include "PixelReading.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

class PixelTip {
public:
    // Pictures of more pixels than this say "reading…" while the file is read
    // again; smaller ones take less than a tooltip's delay to read.
    static constexpr long long kQuietReadingPixels = 2'000'000;

    explicit PixelTip(TImage& area);

    // The area now shows the picture of `path` (read as `format`), as
    // `shown` says it was drawn.
    void Shown(const std::string& path, const PictureFormat& format, const ShownPicture& shown);
    // A new display begins: a reading under way is stopped and the tip hidden
    // until the display has ended.
    void DisplayStarting();
    // The display has ended. When it failed, the picture shown before is
    // still shown, and the tip tells of it again (read anew).
    void DisplayEnded();

    // The pointer, in the area's coordinates.
    void PointerMoved(int x, int y);
    void PointerRested(int x, int y);
    void PointerLeft();

private:
    // The picture's pixel under the pointer, if it is over the picture.
    std::optional<std::pair<int, int>> PixelUnderPointer() const;
    void Update();
    void ReadingFinished();

    TImage& FArea;
    struct Picture {
        std::string path;
        const PictureFormat* format;
        ShownPicture shown;
        const TBitmap* bitmap; // the area's bitmap it was composed into
    };
    std::optional<Picture> FPicture;
    std::optional<std::pair<int, int>> FPointer;
    // Whether the pointer has rested since it came over the area: the tip
    // shows from the first rest on, and follows the pointer then.
    bool FRested = false;
    // From a display's start to its end, the area may change at any moment.
    bool FDisplaying = false;
    // Read on the first rest over the picture, dropped with the display.
    std::unique_ptr<PixelReading> FReading;
};
