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
        // Within a display's own limits, so that its failure is the step's.
        return std::make_unique<Preparation>(DisplayRequestFor(path, false, std::string(ImageFolder) + TextureFileName),
                                             Preparation::Purpose::Ahead);
    } catch (const std::exception&) {
        return nullptr;
    }
}
