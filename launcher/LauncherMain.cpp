// The program's one application object; the MFC library's entry runs it and ends the program with its exit
// code.
#include "SetupStarter.h"

CSetupStarter theApp;
