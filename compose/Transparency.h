#pragma once
// The two transparency rules for bitmap files: a meaningful alpha channel,
// and the colour key.

#include "Graphics.h"
#include "PictureDecoder.h"

// True when a picture's fourth byte is its own (a 32-bit bitmap's: Raw) and
// at least one pixel's is not 0: the picture is then blended by its alpha.
// It reads the rows up to the first such pixel, before they are drawn. Any
// other picture is left to what its kind says (False).
bool DetectAlpha(PictureDecoder& picture);
// The same rule over a bitmap in memory: such a bitmap is marked afDefined
// (blended by its alpha), any other 32-bit one afIgnored. Bitmaps of other
// formats are left alone (False).
bool DetectAlpha(TBitmap& bitmap);

// Makes the colour of the bottom-left pixel transparent.
void ApplyColourKey(TBitmap& bitmap);
