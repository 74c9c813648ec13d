#pragma once
// Showing one picture file in a picture area.

#include "Graphics.h"

#include <functional>
#include <string>

// Loads the file at `path` with the reader its extension selects (".bmp",
// ".png", ".gif", ".ico", compared exactly, so `ext` must be lower-cased;
// any other extension does nothing), prepares the backdrop at the picture's
// size and draws the picture on it at (0, 0). `colourKey` tells whether the
// colour key is on; it is asked only for bitmaps without alpha. A file that
// cannot be read throws before the area is touched.
void ShowPicture(TPictureArea& Image, const std::string& fileDir, const std::string& path, const std::string& ext,
                 const std::function<bool()>& colourKey);

// Prepares the area's backdrop for a picture of width × height.
using BackdropStep = std::function<void(int width, int height)>;

// The same with the backdrop prepared by `drawBackground` (the window's own
// DrawBackground, which reads the texture from its image folder).
void ShowPicture(TPictureArea& Image, const std::string& path, const std::string& ext,
                 const std::function<bool()>& colourKey, const BackdropStep& drawBackground);

// The same with the backdrop's texture read from `texturePath` instead of
// the image folder (the render tool's --texture).
void ShowPictureOver(TPictureArea& Image, const std::string& texturePath, const std::string& path,
                     const std::string& ext, const std::function<bool()>& colourKey);
