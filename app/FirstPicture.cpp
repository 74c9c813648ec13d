/*
 * Chooses the first picture's path, from a new listing of the image folder or from the list
 * already opened, and starts a Preparation on it; a standard exception on the way ends in null.
 */
#include "FirstPicture.h"

#include "ImageList.h"
#include "StringList.h"

std::unique_ptr<Preparation> PrepareFirstPicture(const ViewerStart& start)
{
    try {
        std::string path;
        if (start.classic) {
            TStringList list;
            FillImageList(ImageFolder, list);
            if (list.Count() == 0)
                return nullptr;
            path = list[0];
        } else {
            const std::vector<std::string>& files = start.opening.files;
            if (files.empty())
                return nullptr;
            // Not checked here: a list with files must come with a start inside it.
            path = files[std::size_t(start.opening.start)];
        }
        // Within a display's own limits, so that its failure is the step's.
        return std::make_unique<Preparation>(DisplayRequestFor(path, false, start.opening.texture.path),
                                             Preparation::Purpose::Ahead);
    } catch (const std::exception&) {
        return nullptr;
    }
}
