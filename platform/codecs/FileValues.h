#pragma once
// What a picture file holds at each of its pixels, in the file's own terms:
// a palette index, the samples at the file's depth, the stored bytes, an
// icon's mask bit. Readers deliver these apart from the pixels they decode
// for drawing, when asked, so that one pixel can be explained; what the
// bytes of a value mean only the reader that delivered them says.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A reader's account of the values it delivers, holding what is needed to
// read one (the palette, the masks, the tRNS colour, where an image lies).
// Asked from any thread once the values are delivered.
class FileValueExplainer {
public:
    virtual ~FileValueExplainer() = default;
    // What the file holds at (x, y), whose value is `value`:
    // "index 3 (255, 0, 0)".
    virtual std::string ValueWords(int x, int y, const std::uint8_t* value) const = 0;
    // How the pixel at (x, y) was drawn where the display blends by alpha
    // and the reader knows it better than the alpha the pixel was decoded
    // with (`alpha`): "transparent colour", "masked (AND bit 1)". Nothing
    // when that alpha says it all.
    virtual std::optional<std::string> DrawnWords(int x, int y, const std::uint8_t* value, std::uint8_t alpha) const;
};

// Takes the values of one picture: Start once, then every pixel once, as
// runs within a row (rows in any order). The sink may throw ReadingStopped
// to stop the reader.
class FileValueSink {
public:
    virtual ~FileValueSink() = default;
    // `bytes` bytes a pixel (above 0), read as `explainer` says.
    virtual void Start(int bytes, std::unique_ptr<const FileValueExplainer> explainer) = 0;
    // `count` pixels from (x, y) on, `bytes` bytes each.
    virtual void PutValues(int y, int x, const std::uint8_t* values, int count) = 0;
    // Memory for the values of the whole of row y where the sink keeps them
    // (once started), so that a reader may gather a row's values there over
    // several passes and then PutValues them from there; nullptr where it
    // does not. A sink keeps every row or none; what lies there counts only
    // once it is put.
    virtual std::uint8_t* ValueMemory(int /*y*/) { return nullptr; }
    // Throws ReadingStopped when the reader should stop, as PutValues then
    // does: asked by a reader that goes on a while without handing values
    // over (an interlaced picture, gathered pass by pass).
    virtual void CheckStopped() {}
};

// "(r, g, b)", as the words of a value give a colour.
std::string ColourWords(int r, int g, int b);
