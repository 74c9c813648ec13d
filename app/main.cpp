#include "FirstPicture.h"
#include "Unit1.h"
#include "ViewerCommandLine.h"

#include <string>
#include <variant>
#include <vector>

int main(int argc, char** argv)
{
    // The command line is answered, or the paths it names are listed, before
    // a window system is looked for.
    CommandLineResult commandLine =
        ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), RunningProgramPath());
    if (const auto* exit = std::get_if<CommandLineExit>(&commandLine))
        return Finish(*exit);
    ViewerStart& start = std::get<ViewerStart>(commandLine);

    std::unique_ptr<Preparation> first = PrepareFirstPicture(start);
    TApplication Application(argc, argv);
    TForm1* Form1 = nullptr;

    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm(Form1, std::move(start), std::move(first));
    return Application.Run();
}
