// FindWindow, ShowWindow and SetForegroundWindow over the table of top-level windows.
#include "LastError.h"
#include "Text.h"

#include <libloaderapi.h>
#include <tessel/um/WindowTable.h>
#include <winerror.h>
#include <winuser.h>

#include <map>
#include <mutex>

using namespace tessel::um;

namespace
{

struct Table
{
    std::mutex mutex;
    uintptr_t next = 0x10000;
    std::map<uintptr_t, WindowState> windows; // in creation order
    HWND foreground = nullptr;
};

Table& Windows()
{
    static Table table;
    return table;
}

HWND Find(LPCWSTR className, LPCWSTR title)
{
    // Classes given as atoms are not registered here.
    if (className != nullptr && IS_INTRESOURCE(className))
        return nullptr;
    Table& table = Windows();
    std::lock_guard lock(table.mutex);
    // The most recently created window first, as the top of the Z order.
    for (auto it = table.windows.rbegin(); it != table.windows.rend(); ++it)
    {
        if ((className == nullptr || EqualNoCase(it->second.className, className)) &&
            (title == nullptr || EqualNoCase(it->second.title, title)))
            return reinterpret_cast<HWND>(it->first);
    }
    return nullptr;
}

} // namespace

namespace tessel::um
{

HWND RegisterWindow(const std::wstring& className, const std::wstring& title)
{
    Table& table = Windows();
    std::lock_guard lock(table.mutex);
    table.next += 4;
    table.windows[table.next] = WindowState{className, title, false, -1};
    return reinterpret_cast<HWND>(table.next);
}

void UnregisterWindow(HWND window)
{
    Table& table = Windows();
    std::lock_guard lock(table.mutex);
    table.windows.erase(reinterpret_cast<uintptr_t>(window));
    if (table.foreground == window)
        table.foreground = nullptr;
}

std::optional<WindowState> WindowStateOf(HWND window)
{
    Table& table = Windows();
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(reinterpret_cast<uintptr_t>(window));
    if (it == table.windows.end())
        return std::nullopt;
    return it->second;
}

HWND ForegroundWindow()
{
    Table& table = Windows();
    std::lock_guard lock(table.mutex);
    return table.foreground;
}

} // namespace tessel::um

extern "C" HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
{
    return Find(lpClassName, lpWindowName);
}

extern "C" HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName)
{
    if (lpClassName != nullptr && IS_INTRESOURCE(lpClassName))
        return nullptr;
    const std::wstring className = Utf8ToWide(NarrowArg(lpClassName));
    const std::wstring title = Utf8ToWide(NarrowArg(lpWindowName));
    return Find(lpClassName ? className.c_str() : nullptr, lpWindowName ? title.c_str() : nullptr);
}

extern "C" BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    Table& table = Windows();
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(reinterpret_cast<uintptr_t>(hWnd));
    if (it == table.windows.end())
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    const bool wasVisible = it->second.visible;
    it->second.visible = nCmdShow != SW_HIDE;
    it->second.lastShowCommand = nCmdShow;
    return wasVisible ? TRUE : FALSE;
}

extern "C" BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    Table& table = Windows();
    std::lock_guard lock(table.mutex);
    if (table.windows.count(reinterpret_cast<uintptr_t>(hWnd)) == 0)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    table.foreground = hWnd;
    return TRUE;
}
