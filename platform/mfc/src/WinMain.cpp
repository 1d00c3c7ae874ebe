// The library's wWinMain, for a program that brings a CWinApp and no entry of its own: it runs the
// application object. In a file of its own, so that a program's own wWinMain takes precedence.
#include <afxwin.h>

extern "C" int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd)
{
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nShowCmd);
}
