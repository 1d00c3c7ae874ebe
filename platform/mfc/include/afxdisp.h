// The OLE support of the MFC subset.
#pragma once

#include <afxwin.h>

// Initialises OLE (a single-threaded apartment) for the application's thread once; AfxWinTerm ends it.
// FALSE when it cannot be initialised.
BOOL AfxOleInit();
