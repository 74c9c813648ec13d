#include "PixelTip.h"

#include "SysUtils.h"

PixelTip::PixelTip(TImage& area) : FArea(area) {}

void PixelTip::Shown(const std::string& path, const PictureFormat& format, const ShownPicture& shown)
{
    FReading.reset();
    FPicture = Picture{path, &format, shown, FArea.Picture().BitmapOrNull()};
    DisplayEnded();
}

void PixelTip::DisplayStarting()
{
    FReading.reset();
    FDisplaying = true;
    FArea.ShowPointerTip("");
}

void PixelTip::DisplayEnded()
{
    FDisplaying = false;
    if (FRested)
        Update();
}

void PixelTip::PointerMoved(int x, int y)
{
    FPointer = {x, y};
    if (FRested)
        Update();
}

void PixelTip::PointerRested(int x, int y)
{
    FPointer = {x, y};
    FRested = true;
    Update();
}

void PixelTip::PointerLeft()
{
    FPointer.reset();
    FRested = false;
    FArea.ShowPointerTip("");
}

std::optional<std::pair<int, int>> PixelTip::PixelUnderPointer() const
{
    // A picture that failed after it was put in the area (the texture could
    // not be read) left a bitmap the record does not know of.
    const TBitmap* bitmap = FArea.Picture().BitmapOrNull();
    if (FDisplaying || !FPointer || !FPicture || !bitmap || bitmap != FPicture->bitmap)
        return std::nullopt;
    const std::optional<TPoint> pixel = FArea.PixelAt(FPointer->first, FPointer->second);
    if (!pixel)
        return std::nullopt;
    return std::pair(pixel->X, pixel->Y);
}

void PixelTip::Update()
{
    const std::optional<std::pair<int, int>> pixel = PixelUnderPointer();
    if (!pixel) {
        FArea.ShowPointerTip("");
        return;
    }
    if (!FReading) {
        // A picture whose record would crowd out the rest of the system is
        // not read again; the tip then says so.
        const ReadLimits limits = RecordLimits(MemAvailable());
        FReading = std::make_unique<PixelReading>(FPicture->path, *FPicture->format, FPicture->shown, limits,
                                                  [this] { FArea.Queue([this] { ReadingFinished(); }); });
    }
    if (!FReading->Finished()) {
        const long long pixels = static_cast<long long>(FPicture->shown.width) * FPicture->shown.height;
        FArea.ShowPointerTip(pixels > kQuietReadingPixels ? "reading\u2026" : "");
        return;
    }
    const auto [x, y] = *pixel;
    if (const PixelRecord* record = FReading->Record())
        FArea.ShowPointerTip(PixelWords(*record, *FArea.Picture().BitmapOrNull(), x, y));
    else
        FArea.ShowPointerTip("x " + std::to_string(x) + ", y " + std::to_string(y) + ": not read again: " +
                             FReading->Failure());
}

void PixelTip::ReadingFinished()
{
    // A reading dropped since may still have said it finished.
    if (FReading && FReading->Finished() && FRested)
        Update();
}
