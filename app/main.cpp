/*
 * Starts the first picture's preparation ahead of the application object, then moves its ownership
 * into the main form.
 */
#include "FirstPicture.h"
#include "Unit1.h"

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
