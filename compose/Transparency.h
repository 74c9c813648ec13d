#pragma once
// The alpha rule for 32-bit bitmaps: whether the file's fourth byte is alpha.

#include "PictureDecoder.h"

// True when a picture's fourth byte is its own (a 32-bit bitmap's: Raw) and
// at least one pixel's is not 0: the picture is then blended by its alpha.
// It reads the rows up to the first such pixel, before they are drawn. Any
// other picture is left to what its kind says (False).
bool DetectAlpha(PictureDecoder& picture);
