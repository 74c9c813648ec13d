#include "PictureView.h"

#include "Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// A magnification whose picture would be wider or higher than this is not
// offered, so that every shown coordinate fits an int.
constexpr std::int64_t kMaxShownSize = std::int64_t(1) << 30;

// Where a picture shown `shown` long stands at rest along an axis `area` long.
int RestOrigin(bool centred, int area, int shown)
{
    return centred ? CenteredOrigin(area, shown) : 0;
}

// The pan along one axis kept where the picture's edges stay outside the
// area's; none where the picture fits.
int ClampedPan(int pan, bool centred, int area, int shown)
{
    if (shown <= area)
        return 0;
    const int rest = RestOrigin(centred, area, shown);
    return std::clamp(pan, area - shown - rest, -rest);
}

// The shown size along the axis that does not limit the fit: the picture's
// size there times limit / picture, rounded, at least 1.
int FittedSize(int size, int limit, int picture)
{
    const std::int64_t scaled = (std::int64_t(size) * limit * 2 + picture) / (std::int64_t(picture) * 2);
    return int(std::max<std::int64_t>(1, scaled));
}

} // namespace

void PictureView::SetAreaSize(int width, int height)
{
    FAreaWidth = std::max(0, width);
    FAreaHeight = std::max(0, height);
    Clamp();
}

void PictureView::SetPictureSize(int width, int height)
{
    FPictureWidth = std::max(0, width);
    FPictureHeight = std::max(0, height);
    Clamp();
}

void PictureView::SetCentred(bool on)
{
    FCentred = on;
    Clamp();
}

int PictureView::ShownWidth(int zoom) const
{
    if (FPictureWidth == 0 || FPictureHeight == 0)
        return 0;
    if (zoom > 0)
        return FPictureWidth * zoom;
    if (FPictureWidth <= FAreaWidth && FPictureHeight <= FAreaHeight)
        return FPictureWidth;
    // Limited by the width when the picture is relatively wider than the area.
    if (std::int64_t(FPictureWidth) * FAreaHeight >= std::int64_t(FPictureHeight) * FAreaWidth)
        return std::max(1, FAreaWidth);
    return FittedSize(FPictureWidth, FAreaHeight, FPictureHeight);
}

int PictureView::ShownHeight(int zoom) const
{
    if (FPictureWidth == 0 || FPictureHeight == 0)
        return 0;
    if (zoom > 0)
        return FPictureHeight * zoom;
    if (FPictureWidth <= FAreaWidth && FPictureHeight <= FAreaHeight)
        return FPictureHeight;
    if (std::int64_t(FPictureWidth) * FAreaHeight >= std::int64_t(FPictureHeight) * FAreaWidth)
        return FittedSize(FPictureHeight, FAreaWidth, FPictureWidth);
    return std::max(1, FAreaHeight);
}

bool PictureView::Fits(int zoom) const
{
    return std::int64_t(FPictureWidth) * zoom <= kMaxShownSize && std::int64_t(FPictureHeight) * zoom <= kMaxShownSize;
}

int PictureView::FittingZoom(int chosen) const
{
    int zoom = 1;
    for (const int step : kZoomSteps)
        if (step <= chosen && Fits(step))
            zoom = step;
    return zoom;
}

int PictureView::CurrentZoom() const
{
    return FFitting ? 0 : FittingZoom(FZoom);
}

double PictureView::Scale() const
{
    if (!FFitting)
        return CurrentZoom();
    if (FPictureWidth == 0 || FPictureHeight == 0)
        return 1.0;
    return std::min({1.0, double(FAreaWidth) / FPictureWidth, double(FAreaHeight) / FPictureHeight});
}

TRect PictureView::Shown() const
{
    const int width = ShownWidth(CurrentZoom());
    const int height = ShownHeight(CurrentZoom());
    const int left = RestOrigin(FCentred, FAreaWidth, width) + FPanX;
    const int top = RestOrigin(FCentred, FAreaHeight, height) + FPanY;
    return {left, top, left + width, top + height};
}

bool PictureView::CanPan() const
{
    return ShownWidth(CurrentZoom()) > FAreaWidth || ShownHeight(CurrentZoom()) > FAreaHeight;
}

std::optional<TPoint> PictureView::PixelAt(TPoint point) const
{
    const TRect shown = Shown();
    if (point.X < shown.Left || point.Y < shown.Top || point.X >= shown.Right || point.Y >= shown.Bottom)
        return std::nullopt;
    // The picture's pixel under the middle of the area's pixel: exact for a
    // magnification, and the pixel nearest the middle of the averaged ones
    // when shrunk.
    const auto along = [](int offset, int picture, int shown) {
        const std::int64_t pixel = (std::int64_t(offset) * 2 + 1) * picture / (std::int64_t(shown) * 2);
        return int(std::min<std::int64_t>(pixel, picture - 1));
    };
    return TPoint{along(point.X - shown.Left, FPictureWidth, shown.Width()),
                  along(point.Y - shown.Top, FPictureHeight, shown.Height())};
}

bool PictureView::ScaleTo(int zoom, std::optional<std::pair<double, double>> about)
{
    const int oldWidth = ShownWidth(CurrentZoom()), oldHeight = ShownHeight(CurrentZoom());
    const int newWidth = ShownWidth(zoom), newHeight = ShownHeight(zoom);
    // About the middle, the pan grows with the picture, so that a picture
    // at rest stays where the centring rule puts it. About a point, the
    // picture's point there stays: its distance from the picture's edge as
    // shown grows with the picture.
    const auto pan = [this, about](int pan, double at, int area, int oldSize, int newSize) {
        if (oldSize == 0)
            return 0;
        const double scale = double(newSize) / oldSize;
        if (!about)
            return int(std::floor(pan * scale + 0.5));
        const int origin = RestOrigin(FCentred, area, oldSize) + pan;
        const double moved = at - (at - origin) * scale;
        return int(std::floor(moved + 0.5)) - RestOrigin(FCentred, area, newSize);
    };
    const int panX = pan(FPanX, about ? about->first : 0, FAreaWidth, oldWidth, newWidth);
    const int panY = pan(FPanY, about ? about->second : 0, FAreaHeight, oldHeight, newHeight);
    const bool wasFitting = FFitting;
    const int wasZoom = FZoom, wasPanX = FPanX, wasPanY = FPanY;
    FFitting = zoom == 0;
    if (zoom > 0)
        FZoom = zoom;
    FPanX = panX;
    FPanY = panY;
    Clamp();
    return FFitting != wasFitting || FZoom != wasZoom || FPanX != wasPanX || FPanY != wasPanY;
}

bool PictureView::SetFitting(bool on)
{
    if (on == FFitting)
        return false;
    return ScaleTo(on ? 0 : FittingZoom(FZoom), std::nullopt);
}

bool PictureView::ZoomBy(int steps)
{
    return ZoomTo(steps, std::nullopt);
}

bool PictureView::ZoomBy(int steps, double aboutX, double aboutY)
{
    return ZoomTo(steps, std::pair(aboutX, aboutY));
}

bool PictureView::ZoomTo(int steps, std::optional<std::pair<double, double>> about)
{
    // The steps beyond the scale shown now, nearest first.
    const double scale = Scale();
    std::vector<int> beyond;
    for (const int zoom : kZoomSteps)
        if (Fits(zoom) && (steps > 0 ? zoom > scale : zoom < scale))
            beyond.push_back(zoom);
    if (steps < 0)
        std::reverse(beyond.begin(), beyond.end());
    if (steps == 0 || beyond.empty())
        return false;
    const std::size_t count = std::min(beyond.size(), std::size_t(std::abs(steps)));
    return ScaleTo(beyond[count - 1], about);
}

bool PictureView::PanBy(int dx, int dy)
{
    const int wasX = FPanX, wasY = FPanY;
    // Far beyond the clamp is as good as at it.
    const auto add = [](int pan, int delta) {
        return int(std::clamp<std::int64_t>(std::int64_t(pan) + delta, -kMaxShownSize, kMaxShownSize));
    };
    FPanX = add(FPanX, dx);
    FPanY = add(FPanY, dy);
    Clamp();
    return FPanX != wasX || FPanY != wasY;
}

bool PictureView::ResetPan()
{
    const bool moved = FPanX != 0 || FPanY != 0;
    FPanX = FPanY = 0;
    return moved;
}

bool PictureView::Reset()
{
    const bool changed = FFitting || FZoom != 1 || FPanX != 0 || FPanY != 0;
    FFitting = false;
    FZoom = 1;
    FPanX = FPanY = 0;
    return changed;
}

void PictureView::Clamp()
{
    FPanX = ClampedPan(FPanX, FCentred, FAreaWidth, ShownWidth(CurrentZoom()));
    FPanY = ClampedPan(FPanY, FCentred, FAreaHeight, ShownHeight(CurrentZoom()));
}
