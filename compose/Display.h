#pragma once
// Showing one picture file in a picture area.

#include "Graphics.h"
#include "Readers.h"

#include <functional>
#include <optional>
#include <string>

// What one display drew: the picture's size and, in a few words, how its
// transparency was drawn ("32-bit bitmap: alpha channel", "PNG: one
// transparent colour"), taken from the decisions the display made.
struct TShownPicture {
    int Width = 0;
    int Height = 0;
    std::string Transparency;
};

// Reads the file at `path` with the reader its display extension `ext`
// selects (PictureKindOf; any other extension does nothing and gives no
// result) and draws it at (0, 0) onto a new backdrop of its size tiled with
// the texture at `texturePath`; the area then shows the result, centred.
// `colourKey` tells whether the colour key is on; it is asked only for
// bitmaps without alpha.
//
// The result is composed off screen while the file is read and replaces
// what the area held only once the picture has been read whole: a file that
// cannot be read throws its reader's message and leaves the area as it was.
// When the picture reads but the texture cannot be read, the area gets a
// white bitmap of the picture's size and the texture's failure is thrown.
// Every failure, running out of memory included, names its file. The
// picture is read within `limits`; the texture within the default ones.
std::optional<TShownPicture> ShowPicture(TPictureArea& Image, const std::string& path, const std::string& ext,
                                         const std::function<bool()>& colourKey, const std::string& texturePath,
                                         const TReadLimits& limits = {});
