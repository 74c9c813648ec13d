#include "Unit1.h"

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    TForm1* Form1 = nullptr;

    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm(Form1);
    return Application.Run();
}
