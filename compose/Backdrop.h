#pragma once
// The textured backdrop every picture is drawn on.

#include "Graphics.h"

#include <string>

// The texture's file name in the image folder.
inline constexpr const char* TextureFileName = "backTexture_02.bmp";

// Replaces the area's picture with a new white bitmap of width × height,
// switches centring on, and fills the bitmap with the texture
// `fileDir` + TextureFileName tiled from its top-left corner. When the
// texture cannot be read, the failure goes on to the caller and the area
// keeps the white bitmap.
void DrawBackground(TPictureArea& Image, const std::string& fileDir, int width, int height);

// The same with the texture read from `texturePath` (the render tool's
// --texture).
void DrawBackgroundFrom(TPictureArea& Image, const std::string& texturePath, int width, int height);
