/*
 * Turns keys, wheel turns and drags into calls on the picture area, and passes each change of view
 * on to the name field's tooltip as a scale note. The handlers keep references to both controls,
 * so these must outlive the bindings.
 */
#include "ViewKeys.h"

#include <cmath>

void AssignViewKeys(TForm& form, TImage& area, TEdit& nameField)
{
    const auto fit = [&area] { area.SetFitting(!area.Fitting()); };
    const auto unscaled = [&area] { area.ResetView(); };
    // Looking further right moves the picture left.
    const auto look = [&area](int right, int down) {
        // Integer division: an area 805 wide moves by 80 a press, one less than 10 wide not at
        // all.
        area.PanBy(-right * (area.Width() / 10), -down * (area.Height() / 10));
    };
    form.AddShortCut("F", fit);
    form.AddShortCut("/", fit);
    form.AddShortCut("+", [&area] { area.ZoomBy(1); });
    form.AddShortCut("-", [&area] { area.ZoomBy(-1); });
    form.AddShortCut("0", unscaled);
    form.AddShortCut("=", unscaled);
    form.AddShortCut("Ctrl+Left", [look] { look(-1, 0); });
    form.AddShortCut("Ctrl+Right", [look] { look(1, 0); });
    form.AddShortCut("Ctrl+Up", [look] { look(0, -1); });
    form.AddShortCut("Ctrl+Down", [look] { look(0, 1); });
    area.OnCtrlMouseWheel = [&area](int notch, int x, int y) { area.ZoomBy(notch, x, y); };
    // A turn up has a positive notch, so 1 becomes look(-1, 0).
    area.OnShiftMouseWheel = [look](int notch) { look(-notch, 0); };
    area.OnMouseDrag = [&area](int dx, int dy) { area.PanBy(dx, dy); };
    area.OnViewChange = [&area, &nameField] { nameField.SetHintNote(ScaleNote(area.Scale())); };
}

std::string ScaleNote(double scale)
{
    if (scale == 1.0)
        return "";
    // Rounded down, so that a picture shrunk ever so little is not said to
    // be shown at 100 %; the margin keeps 0.21 at 21.
    const double percent = std::floor(scale * 100 + 1e-6);
    // A scale of 0.004 comes to 0 here.
    if (percent < 1)
        return "shown at less than 1 %";
    return "shown at " + std::to_string(static_cast<long long>(percent)) + " %";
}
