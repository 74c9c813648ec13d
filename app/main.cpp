#include "ImageList.h"
#include "ReadAhead.h"
#include "StringList.h"
#include "Unit1.h"

namespace {

// The display of the image folder's first entry, started at once so that the
// file is read while the window system starts. A folder that cannot be
// listed here is left for the window to report.
std::unique_ptr<Preparation> PrepareFirstPicture()
{
    try {
        TStringList list;
        FillImageList(ImageFolder, list);
        if (list.Count() == 0)
            return nullptr;
        const std::string path = list[0];
        return std::make_unique<Preparation>(
            DisplayRequest{path, DisplayExtension(path), false, std::string(ImageFolder) + TextureFileName});
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<Preparation> first = PrepareFirstPicture();
    TApplication Application(argc, argv);
    TForm1* Form1 = nullptr;

    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm(Form1, std::move(first));
    return Application.Run();
}
