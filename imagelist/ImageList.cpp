/*
 * Lists the pictures directly inside a folder. Both listing functions filter by the extension
 * test, which compares against the table of readable formats, so a format added there is listed
 * too. One keeps the listing's order, the other sorts.
 */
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
    // The loop's range is evaluated once, before the first Add, so a listing that throws leaves
    // `list` untouched.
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
