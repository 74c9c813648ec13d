#include "ImageList.h"

#include "Directory.h"
#include "PictureFormats.h"
#include "SysUtils.h"

#include <algorithm>

bool IsImageExtension(const std::string& extension)
{
    const auto formats = PictureFormats();
    return std::any_of(formats.begin(), formats.end(),
                       [&](const PictureFormat& format) { return SameText(extension, format.extension); });
}

void FillImageList(const std::string& folder, TStringList& list)
{
    for (std::string& path : TDirectory::GetFiles(folder, "*.*", TSearchOption::soTopDirectoryOnly))
        if (IsImageExtension(ExtractFileExt(path)))
            list.Add(std::move(path));
}
