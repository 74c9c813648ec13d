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

TPictureKind PictureKindOf(const std::string& ext)
{
    static constexpr TPictureKind kinds[] = {TPictureKind::Bitmap, TPictureKind::Png, TPictureKind::Gif,
                                             TPictureKind::Icon};
    static_assert(std::size(kinds) == ImageExtensions.size());
    const auto found = std::find(ImageExtensions.begin(), ImageExtensions.end(), ext);
    return found == ImageExtensions.end() ? TPictureKind::None : kinds[found - ImageExtensions.begin()];
}

void FillImageList(const std::string& folder, TStringList& list)
{
    for (std::string& path : TDirectory::GetFiles(folder, "*.*", TSearchOption::soTopDirectoryOnly))
        if (IsImageExtension(ExtractFileExt(path)))
            list.Add(std::move(path));
}
