#pragma once
// How a picture area shows its picture: unscaled or magnified a whole
// number of times, or fitted into the area, and where, after the user has
// moved it. Plain geometry in the area's device pixels, no GUI library.
//
// At rest the picture stands where the centring rule puts it (or at the
// top-left corner when not centred); a pan moves it from there. The pan is
// clamped so that no edge of a picture larger than the area comes inside
// the area's own edge; along an axis where the picture fits, it stays at rest.

#include "PixelTypes.h"

#include <array>
#include <optional>
#include <utility>

struct TPoint {
    int X = 0, Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The whole magnifications the zoom steps through, 1 (unscaled) first.
inline constexpr std::array<int, 10> kZoomSteps{1, 2, 3, 4, 6, 8, 12, 16, 24, 32};

class PictureView {
public:
    // The area's size and the picture's, in device pixels (0 × 0: no
    // picture). Changing either keeps the pan within its new bounds.
    void SetAreaSize(int width, int height);
    void SetPictureSize(int width, int height);
    // Centred (the centring rule) or at the top-left corner, at rest.
    void SetCentred(bool on);

    // Fitting: the whole picture scaled down into the area, keeping its
    // aspect, never up. Turning it off goes back to the zoom held before.
    bool Fitting() const { return FFitting; }
    // The magnification while not fitting: one of kZoomSteps.
    int Zoom() const { return FittingZoom(FZoom); }
    // The scale the picture is shown at: the zoom, or the fitting ratio.
    double Scale() const;

    // Each returns whether what is shown changed. A change of scale keeps
    // the picture's point at the area's middle where it is, so that a
    // picture at rest stays at rest; or, given a point of the area, the
    // picture's point there. Either as far as the clamp allows.
    bool SetFitting(bool on);
    // Steps through kZoomSteps (positive: larger); from fitting, starts at
    // the steps beyond the fitting ratio. Nothing beyond either end.
    bool ZoomBy(int steps);
    bool ZoomBy(int steps, double aboutX, double aboutY);
    // Moves the picture by dx, dy, as far as the clamp lets it.
    bool PanBy(int dx, int dy);
    // The picture at rest: the pan undone, scale as it is.
    bool ResetPan();
    // Unscaled and at rest, as every display starts.
    bool Reset();

    // Where the picture is shown: its rectangle in the area, which may reach
    // past the area's edges.
    TRect Shown() const;
    // Whether a pan can move the picture (it is larger than the area).
    bool CanPan() const;
    // The picture's pixel shown at `point` of the area; none outside the
    // picture. Shrunk, it is the pixel under the middle of the point's pixel.
    std::optional<TPoint> PixelAt(TPoint point) const;

private:
    // The picture's shown size at `zoom` (0: fitting).
    int ShownWidth(int zoom) const;
    int ShownHeight(int zoom) const;
    // The magnification shown: the zoom, or a smaller one where the picture
    // would be too large at it; 0 while fitting.
    int CurrentZoom() const;
    // Whether the picture can be shown at `zoom`, and the largest step up to
    // `chosen` it can be shown at.
    bool Fits(int zoom) const;
    int FittingZoom(int chosen) const;
    // Shows the picture at `zoom` (0: fitting), keeping its point at the
    // area's middle (nullopt) or at `about` in its place.
    bool ScaleTo(int zoom, std::optional<std::pair<double, double>> about);
    bool ZoomTo(int steps, std::optional<std::pair<double, double>> about);
    void Clamp();

    int FAreaWidth = 0, FAreaHeight = 0;
    int FPictureWidth = 0, FPictureHeight = 0;
    bool FCentred = true;
    bool FFitting = false;
    int FZoom = 1;
    // The picture's displacement from its place at rest.
    int FPanX = 0, FPanY = 0;
};
