// Thread hooks: the computer-based-training hook (WH_CBT), through which a class library learns of each
// window its thread creates before the window gets its first message.
#include "Desktop.h"

#include "LastError.h"

#include <algorithm>

using tessel::um::Fail;

namespace
{

struct Hook
{
    HHOOK handle;
    HOOKPROC proc;
};

// Hooks of the calling thread, the most recently set first.
thread_local std::vector<Hook> cbtHooks;
std::atomic<uintptr_t> nextHook{0x30000};

} // namespace

namespace tessel::user32
{

bool CreationAllowedByHooks(HWND window, CREATESTRUCTW* create)
{
    const std::vector<Hook> hooks = cbtHooks;
    if (hooks.empty())
        return true;
    CBT_CREATEWNDW info{create, HWND_TOP};
    return CallBackIntoProgram("hook procedure", window, 0,
                               [&]
                               {
                                   return hooks.front().proc(HCBT_CREATEWND, reinterpret_cast<WPARAM>(window),
                                                             reinterpret_cast<LPARAM>(&info));
                               }) == 0;
}

} // namespace tessel::user32

extern "C" HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId)
{
    if (idHook != WH_CBT || lpfn == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, HHOOK{nullptr});
    if (dwThreadId != GetCurrentThreadId())
        return Fail(ERROR_ACCESS_DENIED, HHOOK{nullptr}); // hooks of other threads are not offered here
    const HHOOK handle = reinterpret_cast<HHOOK>(nextHook.fetch_add(4));
    cbtHooks.insert(cbtHooks.begin(), Hook{handle, lpfn});
    return handle;
}

extern "C" BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk)
{
    const auto removed = std::erase_if(cbtHooks, [&](const Hook& h) { return h.handle == hhk; });
    return removed != 0 ? TRUE : Fail(ERROR_INVALID_HOOK_HANDLE, FALSE);
}

extern "C" LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam)
{
    const std::vector<Hook> hooks = cbtHooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hhk; });
    if (it == hooks.end() || ++it == hooks.end())
        return 0;
    return it->proc(nCode, wParam, lParam);
}
