#pragma once
// Showing one picture file in a picture area: the display is prepared off
// screen, then installed in the area.

#include "FileBytes.h"
#include "Graphics.h"
#include "ImageList.h"
#include "PictureDecoder.h"
#include "Readers.h"

#include <exception>
#include <functional>
#include <memory>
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

// Opens `source` with the reader for a picture of `kind` (nullptr for
// None): a GIF with its transparent colour honoured, as the reader is
// created by default. Throws the reader's message naming `name`.
std::unique_ptr<PictureDecoder> OpenDecoder(TPictureKind kind, ByteSource& source, const std::string& name,
                                            const TReadLimits& limits = {});

// One display, composed and not yet shown.
struct TPreparedPicture {
    // The picture drawn over the texture, or a white bitmap of the picture's
    // size when the texture could not be read.
    std::unique_ptr<TBitmap> Composed;
    TShownPicture Shown;
    // The colour key's state the picture was composed for, when it was asked.
    std::optional<bool> ColourKey;
    // Why the texture could not be read, if it could not.
    std::exception_ptr TextureFailure;
};

// The first half of ShowPicture: reads the file and the texture and
// composes the picture, throwing what ShowPicture throws for the picture
// and keeping the texture's failure in the result. It touches no picture
// area and no window, so it may run on any thread; `colourKey` is called on
// the thread it runs on.
std::optional<TPreparedPicture> PreparePicture(const std::string& path, const std::string& ext,
                                               const std::function<bool()>& colourKey,
                                               const std::string& texturePath, const TReadLimits& limits = {});

// The second half: the area shows the prepared picture, centred; then the
// texture's failure, if there was one, is thrown.
TShownPicture InstallPicture(TPictureArea& Image, TPreparedPicture prepared);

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
