// The program's one application object and its entry.
#include "SetupStarter.h"

CSetupStarter theApp;

int main()
{
    return RunLauncherApp();
}
