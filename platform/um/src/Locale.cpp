// The user's and the system's default language: U.S. English unless a test sets another.
#include <tessel/um/Control.h>
#include <winnls.h>

#include <atomic>

namespace
{
std::atomic<LANGID> g_userLanguage{0x0409};
std::atomic<LANGID> g_systemLanguage{0x0409};
} // namespace

namespace tessel::um
{
void SetUserDefaultLanguage(LANGID language)
{
    g_userLanguage = language;
}
void SetSystemDefaultLanguage(LANGID language)
{
    g_systemLanguage = language;
}
} // namespace tessel::um

extern "C" LANGID WINAPI GetUserDefaultLangID(void)
{
    return g_userLanguage;
}

extern "C" LANGID WINAPI GetSystemDefaultLangID(void)
{
    return g_systemLanguage;
}

extern "C" LCID WINAPI GetUserDefaultLCID(void)
{
    return MAKELCID(g_userLanguage.load(), SORT_DEFAULT);
}
