#include "ImageList.h"

#include "Directory.h"
#include "SysUtils.h"

#include <algorithm>

bool IsImageExtension(const std::string& extension)
{
    return std::any_of(ImageExtensions.begin(), ImageExtensions.end(),
                       [&](const std::string& known) { return SameText(extension, known); });
}

void FillImageList(const std::string& folder, TStringList& list)
{
    for (std::string& path : TDirectory::GetFiles(folder, "*.*", TSearchOption::soTopDirectoryOnly))
        if (IsImageExtension(ExtractFileExt(path)))
            list.Add(std::move(path));
}
