// A program with one minimised top-level window that the tests of windows across processes find and drive.
// "TesselWindowPeer <class> <file>": the window's class is <class>; each WM_COPYDATA it receives is written
// to <file> ("<wParam> <dwData> <cbData> <bytes>") and answered with TRUE; WM_CLOSE ends the program with 0.
#include <windows.h>

#include <fstream>
#include <string>

namespace
{

std::string file;

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA)
    {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::ofstream(file, std::ios::app)
            << wParam << ' ' << copy->dwData << ' ' << copy->cbData << ' '
            << std::string(static_cast<const char*>(copy->lpData), copy->cbData);
        return TRUE;
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    file = argv[2];
    const std::string narrowClass = argv[1];
    const std::wstring className(narrowClass.begin(), narrowClass.end());
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PeerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className.c_str();
    if (RegisterClassW(&wc) == 0)
        return 3;
    HWND window = CreateWindowExW(0, className.c_str(), L"Peer", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return 4;
    ShowWindow(window, SW_SHOWMINIMIZED);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
