#pragma once
// The image folder and the list of picture files taken from it.

#include "StringList.h"

#include <string>
#include <string_view>
#include <vector>

// The image folder, relative to the working directory, ending in a separator
// so that a file name can be appended directly.
inline constexpr const char* ImageFolder = "../Images/";

// The texture's file name in the image folder.
inline constexpr const char* TextureFileName = "backTexture_02.bmp";

// Listing: a file is listed when its extension is that of one of the
// picture formats (PictureFormats), ignoring case in the user's locale
// (ASCII letters always fold to ASCII). Showing it then goes by
// DisplayFormatOf, which lower-cases the letters A to Z and nothing else
// and compares exactly. The two rules differ only outside ASCII: "x.İCO" is
// listed (İ folds to i), but its display extension ".İco" selects no
// reader, so the viewer shows nothing for it and the render tool says it is
// not a picture the viewer shows.

// True when a file with this extension is listed.
bool IsImageExtension(const std::string& extension);

// Appends to `list`, in listing order, the path of every file directly in
// `folder` whose extension is an image extension. Throws when the folder
// cannot be listed; `list` is then left as it was.
void FillImageList(const std::string& folder, TStringList& list);

// The path of every file directly in `folder` whose extension is an image
// extension, as FillImageList lists them, in the order a file manager shows
// them: by file name as CompareFileNames orders names. Throws when the folder
// cannot be listed.
std::vector<std::string> ImageFilesByName(const std::string& folder);
