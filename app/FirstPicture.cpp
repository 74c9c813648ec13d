#include "FirstPicture.h"

#include "ImageList.h"
#include "StringList.h"

std::unique_ptr<Preparation> PrepareFirstPicture()
{
    try {
        TStringList list;
        FillImageList(ImageFolder, list);
        if (list.Count() == 0)
            return nullptr;
        const std::string path = list[0];
        return std::make_unique<Preparation>(
            DisplayRequestFor(path, false, std::string(ImageFolder) + TextureFileName),
            ReadLimits{}, WithoutThread::Skip);
    } catch (const std::exception&) {
        return nullptr;
    }
}
