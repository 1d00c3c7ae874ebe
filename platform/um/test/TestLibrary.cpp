// A library the module tests load by its Windows file name. It counts its DllMain notifications in the
// program's environment so that the test sees them after the library is gone.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace
{
void Count(const char* variable)
{
    const char* value = std::getenv(variable);
    setenv(variable, std::to_string(value ? std::atoi(value) + 1 : 1).c_str(), 1);
}
} // namespace

extern "C" DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    Count(reason == DLL_PROCESS_ATTACH ? "TESSEL_TEST_LIBRARY_ATTACH" : "TESSEL_TEST_LIBRARY_DETACH");
    return TRUE;
}

extern "C" DECLSPEC_EXPORT int TesselTestAdd(int a, int b)
{
    return a + b;
}

// The library's own module handle, as Windows code finds it from an address inside the module.
extern "C" DECLSPEC_EXPORT HMODULE TesselTestOwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&TesselTestOwnModule), &module);
    return module;
}
