/*
 * Turns the paths a user names into the files to show, the one to start on and a background
 * texture. Open classifies every path first, so a bad one throws before a folder is listed; it
 * then gathers the files and hands the folders it noted to TextureFor. That tries a given texture,
 * the first folder's own, then the two copies located from the running program's path.
 */
#include "Opening.h"

#include "Exceptions.h"
#include "ImageList.h"
#include "SysUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

enum class PathKind { Folder, Picture };

// What a named path is; throws for anything the viewer cannot open.
PathKind KindOf(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder is opened as a folder.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Copied at once, because building the message below may change errno.
        const int error = errno;
        // ENOTDIR means an earlier part of the path is a file, as in "a.png/b.png".
        if (error == ENOENT || error == ENOTDIR)
            throw Exception(path + ": no such file or folder");
        throw Exception(path + ": cannot be opened: " + std::strerror(error));
    }
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    // The extension alone decides here; the contents are not read.
    if (!IsImageExtension(ExtractFileExt(path)))
        throw Exception(path + ": not a picture seethrough shows (a BMP, PNG, GIF or ICO file)");
    return PathKind::Picture;
}

// A folder as a file name is appended to it: "pics" becomes "pics/"; ""
// stays, and stands for the working directory.
std::string AsFolder(std::string folder)
{
    if (!folder.empty() && folder.back() != PathDelim)
        folder += PathDelim;
    return folder;
}

// A folder as a note names it.
std::string Shown(const std::string& folder)
{
    return VisibleText(folder.empty() ? "./" : folder);
}

} // namespace

ProgramTextures ProgramTexturesOf(const std::string& programPath)
{
    // Both paths stay empty when the program's path is unknown, and TextureFor skips empty ones.
    if (programPath.empty())
        return {};
    const std::string folder = ExtractFilePath(programPath);
    // The program's own path is a real one (no link on the way), so the
    // ".." of the folder from bin/ can be taken out as text.
    const auto beside = [&](const char* relative) {
        // With the program in "/opt/bin/", a relative "../share" gives "/opt/share/" plus the
        // texture's name.
        return (std::filesystem::path(folder + relative) / TextureFileName).lexically_normal().string();
    };
    return {beside(SEETHROUGH_INSTALLED_IMAGES), beside(SEETHROUGH_BUILD_IMAGES)};
}

std::string RunningProgramPath()
{
    std::error_code error;
    // The overload taking an error code reports a failed read without throwing.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

PathOpener::PathOpener(std::optional<std::string> givenTexture, ProgramTextures programTextures)
    : FGivenTexture(std::move(givenTexture)), FProgramTextures(std::move(programTextures))
{
}

Texture PathOpener::TextureWithoutPaths() const
{
    if (FGivenTexture)
        return {*FGivenTexture, TextureOrigin::Given, "texture: " + VisibleText(*FGivenTexture) + " (--texture)"};
    return {std::string(ImageFolder) + TextureFileName, TextureOrigin::ImageFolder, ""};
}

Texture PathOpener::TextureFor(const std::vector<std::string>& folders) const
{
    if (FGivenTexture)
        return TextureWithoutPaths();
    // `folders` must not be empty; Open ensures this by refusing an empty path list.
    const std::string& first = folders.front();
    const std::string own = first + TextureFileName;
    if (FileExists(own)) {
        // Folders are compared as text, so "pics/" and "./pics/" count as two and the note names
        // the first.
        const bool oneFolder = std::all_of(folders.begin(), folders.end(), [&](const auto& f) { return f == first; });
        return {own, TextureOrigin::PicturesFolder,
                std::string("texture: ") + TextureFileName + " of " + (oneFolder ? "the folder" : Shown(first))};
    }
    const std::string none = std::string(" (the folder has no ") + TextureFileName + ")";
    if (!FProgramTextures.installed.empty() && FileExists(FProgramTextures.installed))
        return {FProgramTextures.installed, TextureOrigin::Installed, "texture: the demo's, installed with seethrough" + none};
    if (!FProgramTextures.build.empty() && FileExists(FProgramTextures.build))
        return {FProgramTextures.build, TextureOrigin::Build, "texture: the demo's, of the build" + none};
    // The path is returned although no file was found there; the origin Missing tells the caller
    // so.
    return {own, TextureOrigin::Missing,
            std::string("texture: none: the folder has no ") + TextureFileName + " and none is installed"};
}

Opening PathOpener::Open(const std::vector<std::string>& paths) const
{
    if (paths.empty())
        throw Exception("no file or folder to open");
    // Both vectors run parallel to `paths`: index i describes the same path in all three.
    std::vector<PathKind> kinds;
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        kinds.push_back(KindOf(path));
        folders.push_back(kinds.back() == PathKind::Folder ? AsFolder(path) : ExtractFilePath(path));
    }

    Opening opening;
    if (paths.size() == 1 && kinds[0] == PathKind::Picture) {
        // The file among the pictures of its folder, which lists it under
        // the same name (the folder part as given, then the name).
        try {
            opening.files = ImageFilesByName(folders[0]);
        } catch (const Exception&) {
            // A folder may allow access to a file yet refuse listing; the picture then opens
            // alone.
            opening.files.clear();
        }
        // The match is exact: "a/2.png" in {"a/1.png", "a/2.png"} starts at 1.
        const auto at = std::find(opening.files.begin(), opening.files.end(), paths[0]);
        if (at == opening.files.end())
            opening.files = {paths[0]};
        else
            opening.start = static_cast<int>(at - opening.files.begin());
    } else {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (kinds[i] == PathKind::Picture) {
                opening.files.push_back(paths[i]);
                continue;
            }
            // Unlike the single picture's case, a listing that fails here ends the whole opening.
            // Repeats are kept: a folder named along with one of its pictures lists that picture
            // twice.
            std::vector<std::string> inside = ImageFilesByName(folders[i]);
            opening.files.insert(opening.files.end(), std::make_move_iterator(inside.begin()),
                                 std::make_move_iterator(inside.end()));
        }
    }
    // Only folders can lead here, since a named picture always adds itself.
    if (opening.files.empty())
        opening.emptyNote = paths.size() == 1
                                ? "no pictures (BMP, PNG, GIF or ICO files) in " + Shown(folders[0])
                                : "no pictures (BMP, PNG, GIF or ICO files) in the folders named";
    opening.texture = TextureFor(folders);
    return opening;
}
