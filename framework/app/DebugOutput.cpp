/*
 * Hands pending text to the debugger at each flush, once per character type because narrow and
 * wide text need different system calls.
 */
#include "app/DebugOutput.h"

#include <windows.h>

namespace Vosk
{

template <> int basic_debugbuf<char>::sync()
{
    if (!m_pending.empty())
    {
        OutputDebugStringA(m_pending.c_str());
        m_pending.clear();
    }
    return 0;
}

template <> int basic_debugbuf<wchar_t>::sync()
{
    if (!m_pending.empty())
    {
        OutputDebugStringW(m_pending.c_str());
        m_pending.clear();
    }
    return 0;
}

} // namespace Vosk
