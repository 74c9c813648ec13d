#pragma once
// Showing one picture file in a picture area: the display is prepared off
// screen, then installed in the area.

#include "Composer.h"
#include "FileBytes.h"
#include "Graphics.h"
#include "PictureDecoder.h"
#include "PictureFormats.h"
#include "ReadLimits.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

// What one display drew: the picture's size and, in a few words, how its
// transparency was drawn ("32-bit bitmap: alpha channel", "PNG: one
// transparent colour"), taken from the decisions the display made.
struct ShownPicture {
    int width = 0;
    int height = 0;
    std::string transparency;
    // The decisions themselves: how the pixels were drawn, and the colour
    // the colour key left out (B, G, R), when it was applied.
    Drawing drawing = Drawing::Copy;
    std::optional<std::array<std::uint8_t, 3>> key = std::nullopt;
    // The identity of the picture file the display read, the same before
    // and after its reading; none when the file changed meanwhile. A later
    // reading of a file of another identity reads another picture.
    std::optional<FileIdentity> file = std::nullopt;
};

// One display to make: the file as the image list holds it, the format it
// is shown as (none: an extension that shows nothing), the colour key's
// state and the texture.
struct DisplayRequest {
    std::string path;
    const PictureFormat* format = nullptr;
    bool colourKey = false;
    std::string texturePath;
    friend bool operator==(const DisplayRequest&, const DisplayRequest&) = default;
};

// The display of the file at `path`, in the format its name selects.
DisplayRequest DisplayRequestFor(std::string path, bool colourKey, std::string texturePath);

// One display, composed and not yet shown.
struct PreparedPicture {
    // The picture drawn over the texture, or a white bitmap of the picture's
    // size when the texture could not be read; the area it is installed in
    // shares it with whoever keeps it to show it again.
    std::shared_ptr<const TBitmap> composed;
    ShownPicture shown;
    // The colour key's state the picture was composed for, when it was asked.
    std::optional<bool> colourKey;
    // Why the texture could not be read, if it could not.
    std::exception_ptr textureFailure;
};

// The first half of ShowPicture: reads the file and the texture and
// composes the picture, throwing what ShowPicture throws for the picture
// and keeping the texture's failure in the result. It touches no picture
// area and no window, so it may run on any thread. Once `stop` is requested
// the reading gives up within a piece of a row, throwing ReadingStopped.
std::optional<PreparedPicture> PreparePicture(const DisplayRequest& request, const ReadLimits& limits = {},
                                              std::stop_token stop = {});

// The second half: the area shows the prepared picture, centred; then the
// texture's failure, if there was one, is thrown.
ShownPicture InstallPicture(TPictureArea& Image, PreparedPicture prepared);

// Reads the file of `request` with the reader of its format (a request
// without a format does nothing and gives no result) and draws it at (0, 0)
// onto a new backdrop of its size tiled with the texture; the area then
// shows the result, centred. The colour key's state matters only for
// bitmaps without alpha.
//
// The result is composed off screen while the file is read and replaces
// what the area held only once the picture has been read whole: a file that
// cannot be read throws its reader's message and leaves the area as it was.
// When the picture reads but the texture cannot be read, the area gets a
// white bitmap of the picture's size and the texture's failure is thrown.
// Every failure, running out of memory included, names its file. The
// picture is read within `limits`; the texture within the default ones.
std::optional<ShownPicture> ShowPicture(TPictureArea& Image, const DisplayRequest& request,
                                         const ReadLimits& limits = {});
