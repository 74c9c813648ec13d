#pragma once
// The image folder and the list of picture files taken from it.

#include "StringList.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The image folder, relative to the working directory, ending in a separator
// so that a file name can be appended directly.
inline constexpr const char* ImageFolder = "../Images/";

// The texture's file name in the image folder.
inline constexpr const char* TextureFileName = "backTexture_02.bmp";

// The extensions of the files the viewer shows.
inline const std::array<std::string, 4> ImageExtensions = {".bmp", ".png", ".gif", ".ico"};

// The two rules that decide what happens to a file by its name.
//
// Listing: a file is listed when its extension is one of ImageExtensions,
// ignoring case in the user's locale (ASCII letters always fold to ASCII).
//
// Displaying: the extension's ASCII letters A to Z are lower-cased and
// nothing else, then it must equal one of ImageExtensions exactly. The two
// rules differ only outside ASCII: "x.İCO" is listed (İ folds to i), but its
// display extension ".İco" selects no reader, so the viewer shows nothing
// for it and the render tool says it is not a picture the viewer shows.

// True when a file with this extension is listed.
bool IsImageExtension(const std::string& extension);

// The kind of picture, and so the reader, a display extension selects.
enum class PictureKind { None, Bitmap, Png, Gif, Icon };

// The extension of the file name in `path` as the display step compares it.
std::string DisplayExtension(std::string_view path);

// The reader `ext` (a display extension) selects; None for any other text.
PictureKind PictureKindOf(const std::string& ext);

// Appends to `list`, in listing order, the path of every file directly in
// `folder` whose extension is an image extension. Throws when the folder
// cannot be listed; `list` is then left as it was.
void FillImageList(const std::string& folder, TStringList& list);

// The path of every file directly in `folder` whose extension is an image
// extension, as FillImageList lists them, in the order a file manager shows
// them: by file name as CompareFileNames orders names. Throws when the folder
// cannot be listed.
std::vector<std::string> ImageFilesByName(const std::string& folder);
