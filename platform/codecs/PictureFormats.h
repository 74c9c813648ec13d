#pragma once
// The picture formats the viewer shows, one row each: the extension that
// selects a format and how its reader is opened. A new format is one row
// here and one decoder.

#include "FileBytes.h"
#include "PictureDecoder.h"
#include "ReadLimits.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

struct PictureFormat {
    // With its dot, in lower case: ".bmp".
    std::string_view extension;
    // Opens `source` with the format's reader, which throws its message
    // naming `name` for a file it cannot read. A GIF's transparent colour is
    // honoured, as its reader is created by default.
    std::unique_ptr<PictureDecoder> (*open)(ByteSource& source, const std::string& name, const ReadLimits& limits);
};

// Every format, in the order their extensions are compared: bitmap, PNG,
// GIF, icon.
std::span<const PictureFormat> PictureFormats();

// The format a display extension selects: the extension must equal a row's
// exactly; nullptr for any other text.
const PictureFormat* FormatOfExtension(std::string_view ext);

// The format the file name in `path` selects for showing it: its extension
// with the letters A to Z lower-cased and nothing else, compared exactly
// (so "x.PNG" is a PNG, while "x.\u0130CO" selects none); nullptr for none.
const PictureFormat* DisplayFormatOf(std::string_view path);
