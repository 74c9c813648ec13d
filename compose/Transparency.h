#pragma once
// The two transparency rules for bitmap files: a meaningful alpha channel,
// and the colour key.

#include "BmpReader.h"
#include "Graphics.h"

// True when a 32-bit bitmap has at least one pixel whose fourth byte is not
// 0; such a bitmap is marked afDefined (blended by its alpha), any other
// 32-bit one afIgnored. Bitmaps of other formats are left alone (False).
bool DetectAlpha(TBitmap& bitmap);
// The same rule over a bitmap file's rows before they are drawn: it reads
// them up to the first pixel whose fourth byte is not 0.
bool DetectAlpha(BmpDecoder& bitmap);

// Makes the colour of the bottom-left pixel transparent.
void ApplyColourKey(TBitmap& bitmap);
