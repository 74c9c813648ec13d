#include "Display.h"

#include "Composer.h"
#include "ReadFailures.h"
#include "Transparency.h"

#include <array>
#include <cstdint>
#include <utility>

namespace {

using Bgr = std::array<std::uint8_t, 3>;

std::string Rgb(const Bgr& bgr)
{
    std::string text = "(";
    text.append(std::to_string(bgr[2])).append(", ").append(std::to_string(bgr[1])).append(", ");
    return text.append(std::to_string(bgr[0])).append(")");
}

// How the picture is drawn over the texture: as its fourth byte says, or,
// for a bitmap without alpha, as the colour key says. `asked` gets the
// colour key's state when it was asked.
Drawing ChooseDrawing(PictureDecoder& picture, const std::string& path, bool colourKey, std::optional<bool>& asked)
{
    switch (picture.FourthByte()) {
    case FourthByteKind::Opaque:
        return Drawing::Copy;
    case FourthByteKind::Straight:
        return Drawing::Straight;
    case FourthByteKind::Premultiplied:
        return Drawing::Premultiplied;
    case FourthByteKind::Raw:
        if (ReadNamed(path, [&] { return DetectAlpha(picture); }))
            return Drawing::Straight;
        break;
    case FourthByteKind::Unused:
        break;
    }
    asked = colourKey;
    return colourKey ? Drawing::Keyed : Drawing::Copy;
}

// The reader's words, and for a bitmap, whose transparency the display
// decided, what it decided.
std::string Describe(const PictureDecoder& picture, Drawing drawing, const std::optional<Bgr>& key)
{
    const FourthByteKind fourth = picture.FourthByte();
    std::string how = picture.Described();
    if (fourth != FourthByteKind::Raw && fourth != FourthByteKind::Unused)
        return how;
    if (drawing == Drawing::Straight)
        return how + ": alpha channel";
    if (key)
        return how + ": colour key " + Rgb(*key);
    return how + (fourth == FourthByteKind::Raw ? ": opaque (the fourth byte is 0 throughout)" : ": opaque");
}

// The texture, read anew for every display; nullptr, with its failure in
// `failure`, when it cannot be read.
std::unique_ptr<TBitmap> ReadTexture(const std::string& texturePath, std::exception_ptr& failure)
{
    try {
        return ReadNamed(texturePath, [&] {
            auto texture = std::make_unique<TBitmap>();
            texture->LoadFromFile(texturePath);
            return texture;
        });
    } catch (const Exception&) {
        failure = std::current_exception();
        return nullptr;
    }
}

} // namespace

DisplayRequest DisplayRequestFor(std::string path, bool colourKey, std::string texturePath)
{
    const PictureFormat* format = DisplayFormatOf(path);
    return {std::move(path), format, colourKey, std::move(texturePath)};
}

std::optional<PreparedPicture> PreparePicture(const DisplayRequest& request, const ReadLimits& limits,
                                              std::stop_token stop)
{
    if (!request.format)
        return std::nullopt;
    const std::string& path = request.path;
    const std::optional<FileIdentity> before = IdentityOf(path);
    PictureFile file(path);
    const std::unique_ptr<PictureDecoder> picture =
        ReadNamed(path, [&] { return request.format->open(file, path, limits); });
    PreparedPicture prepared;
    const Drawing drawing = ChooseDrawing(*picture, path, request.colourKey, prepared.colourKey);

    // The texture is read once the picture's headers have been, and only
    // for the time the picture is drawn over it. Its failure counts only
    // once the picture has been read whole, since a picture that cannot be
    // read leaves the area as it was whatever the texture.
    std::unique_ptr<TBitmap> texture = ReadTexture(request.texturePath, prepared.textureFailure);
    // The composed bitmap, where there is a texture to compose over, keeps
    // rows the reader may gather the picture in.
    const std::uint64_t pixels = std::uint64_t(picture->Width()) * std::uint64_t(picture->Height());
    CheckReadingMemory(path, std::uint64_t(picture->Width()), std::uint64_t(picture->Height()),
                       texture ? pixels * 4 : 0, picture->ReadingMemory(texture ? SinkRows::Kept : SinkRows::Handed),
                       limits);
    auto [composed, key] = ReadNamed(path, [&] {
        Composer composer(picture->Width(), picture->Height(), texture.get(), drawing, stop);
        picture->ReadRows(composer);
        std::unique_ptr<TBitmap> bitmap = composer.Finish();
        return std::pair(std::move(bitmap), composer.KeyColour());
    });
    texture.reset();

    prepared.composed = std::move(composed);
    prepared.shown = {picture->Width(), picture->Height(), Describe(*picture, drawing, key), drawing, key};
    if (before == file.Identity() && before == IdentityOf(path))
        prepared.shown.file = before;
    return prepared;
}

ShownPicture InstallPicture(TPictureArea& Image, PreparedPicture prepared)
{
    Image.Picture().Assign(nullptr);
    Image.Picture().Assign(std::move(prepared.composed));
    Image.SetCenter(true);
    if (prepared.textureFailure)
        std::rethrow_exception(prepared.textureFailure);
    return prepared.shown;
}

std::optional<ShownPicture> ShowPicture(TPictureArea& Image, const DisplayRequest& request, const ReadLimits& limits)
{
    std::optional<PreparedPicture> prepared = PreparePicture(request, limits);
    if (!prepared)
        return std::nullopt;
    return InstallPicture(Image, std::move(*prepared));
}
