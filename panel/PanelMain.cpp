// The control panel program: its MFC application object and its entry.
#include "app/MFCFrameworkApp.h"
#include "panel/Application.h"

namespace
{

Vosk::MFCFrameworkApp<Vosk::LApplication> theApp(Vosk::ApplicationInstance);

} // namespace

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show)
{
    // -1: the user's default language.
    return Vosk::MFCFrameworkApp<Vosk::LApplication>::WinMainBody(instance, previous, commandLine, show, -1);
}
