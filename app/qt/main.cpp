#include "app/qt/TrellowApp.h"

int main(int argc, char** argv) {
    CTrellowApp theApp(argc, argv);
    theApp.InitInstance();
    return theApp.ExitCode();
}
