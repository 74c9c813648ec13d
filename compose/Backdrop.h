#pragma once
// The textured backdrop every picture is drawn on.

#include "Graphics.h"

#include <string>

// Replaces the area's picture with a new white bitmap of width × height,
// switches centring on, and fills the bitmap with the texture at
// `texturePath` tiled from its top-left corner. When the texture cannot be
// read, the failure goes on to the caller and the area keeps the white
// bitmap.
void DrawBackground(TPictureArea& Image, const std::string& texturePath, int width, int height);
