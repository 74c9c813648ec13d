#pragma once
// What the viewer opens for paths named on its command line or dropped on
// its window: the image list, the position to start at and the texture.

#include <optional>
#include <string>
#include <vector>

// Where the texture in use comes from.
enum class TextureOrigin {
    ImageFolder,    // backTexture_02.bmp of ../Images/, as without paths
    Given,          // the file named with --texture
    PicturesFolder, // backTexture_02.bmp of the first path's folder
    Installed,      // the demo's, in the data folder installed with the program
    Build,          // the demo's, in the build the program runs from
    Missing,        // none of these exists; `path` is the folder's own, as it would be
};

struct Texture {
    std::string path;
    TextureOrigin origin = TextureOrigin::ImageFolder;
    // One line for the name field's tooltip saying which texture is in use
    // ("texture: backTexture_02.bmp of the folder"), paths in it made
    // visible as VisibleText makes them; empty for ImageFolder, whose
    // tooltip stays as it has always been.
    std::string note;
};

struct Opening {
    std::vector<std::string> files; // the image list, in order
    int start = 0;                  // the position shown first (0 for an empty list)
    Texture texture;
    // For an empty list, one line saying that the folder has no pictures
    // (made visible as `note` is); empty otherwise.
    std::string emptyNote;
};

// Where the demo's texture would be for the program file at `programPath`:
// in the data folder installed beside it (<prefix>/share/seethrough/Images/
// for <prefix>/bin/seethrough, whatever the prefix) and in the build it was
// built in (<build>/Images/ for <build>/bin/seethrough). Both empty for an
// empty path.
struct ProgramTextures {
    std::string installed;
    std::string build;
};
ProgramTextures ProgramTexturesOf(const std::string& programPath);

// The running program's file, as /proc/self/exe names it; empty when it
// cannot be read.
std::string RunningProgramPath();

// The rule by which paths become what the viewer shows, with the texture
// option of the run: one for the command line and every drop after it.
class PathOpener {
public:
    // `givenTexture` is the file named with --texture, if any (checked by
    // whoever read the option).
    PathOpener(std::optional<std::string> givenTexture, ProgramTextures programTextures);

    // What `paths` (at least one) open:
    // - one folder: its pictures in file-manager order (ImageFilesByName),
    //   from the first;
    // - one picture file: the pictures of its folder in that order, from
    //   that file (the file alone when its folder cannot be listed);
    // - several paths: each picture file as it stands and the pictures of
    //   each folder in that order, in the order given, from the first.
    // The texture is the given one; else backTexture_02.bmp of the first
    // path's folder (the folder itself, or the file's) when it is a file
    // there; else the installed demo texture, else the build's, when one
    // exists. Paths are kept as given, relative ones relative to the working
    // directory. Throws an Exception naming the path for one that does not
    // exist or cannot be looked at, a file that is not a picture of the
    // four kinds by the listing rule (IsImageExtension), and a folder that
    // cannot be listed.
    Opening Open(const std::vector<std::string>& paths) const;

    // The texture without paths: the given one, else backTexture_02.bmp of
    // ../Images/.
    Texture TextureWithoutPaths() const;

    const std::optional<std::string>& GivenTexture() const { return FGivenTexture; }

private:
    Texture TextureFor(const std::vector<std::string>& folders) const;

    std::optional<std::string> FGivenTexture;
    ProgramTextures FProgramTextures;
};
