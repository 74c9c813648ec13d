#include "ImageList.h"

#include "Directory.h"
#include "SysUtils.h"

#include <algorithm>
#include <iterator>

bool IsImageExtension(const std::string& extension)
{
    return std::any_of(ImageExtensions.begin(), ImageExtensions.end(),
                       [&](const std::string& known) { return SameText(extension, known); });
}

std::string DisplayExtension(std::string_view path)
{
    return LowerCase(ExtractFileExt(path));
}

PictureKind PictureKindOf(const std::string& ext)
{
    static constexpr PictureKind kinds[] = {PictureKind::Bitmap, PictureKind::Png, PictureKind::Gif,
                                             PictureKind::Icon};
    static_assert(std::size(kinds) == ImageExtensions.size());
    const auto found = std::find(ImageExtensions.begin(), ImageExtensions.end(), ext);
    return found == ImageExtensions.end() ? PictureKind::None : kinds[found - ImageExtensions.begin()];
}

void FillImageList(const std::string& folder, TStringList& list)
{
    for (std::string& path : TDirectory::GetFiles(folder, "*.*", TSearchOption::soTopDirectoryOnly))
        if (IsImageExtension(ExtractFileExt(path)))
            list.Add(std::move(path));
}

std::vector<std::string> ImageFilesByName(const std::string& folder)
{
    std::vector<std::string> files;
    for (std::string& path : TDirectory::GetFiles(folder, "*.*", TSearchOption::soTopDirectoryOnly))
        if (IsImageExtension(ExtractFileExt(path)))
            files.push_back(std::move(path));
    // Every entry starts with the same folder: the names decide.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return CompareFileNames(ExtractFileName(a), ExtractFileName(b)) < 0;
    });
    return files;
}
