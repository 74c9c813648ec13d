#include "Transparency.h"

bool DetectAlpha(PictureDecoder& picture)
{
    // A 32-bit file's fourth byte is alpha only if some pixel uses it: files
    // written with all of them 0 are common and mean an opaque picture. One
    // non-zero byte anywhere is taken as a real alpha channel for the whole
    // bitmap.
    return picture.FourthByte() == FourthByteKind::Raw && picture.HasNonZeroFourthByte();
}
