#include "controls/ShellOpen.h"

#include "foundation/VoskResult.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>

namespace Vosk
{

std::int32_t ShellOpen(const StringT<wchar_t, char>& target)
{
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", target.GetChars(), nullptr, nullptr, SW_SHOWNORMAL);
    // The shell answers a value above 32 on success, else an error code.
    return reinterpret_cast<std::uintptr_t>(result) > 32 ? 0 : VOSK_E_FAIL;
}

} // namespace Vosk
