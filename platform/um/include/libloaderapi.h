// Modules (shared libraries loaded by their Windows file names) and their resources.
#pragma once

#include <windef.h>

// A resource name or type is either a string pointer or a 16-bit number. A value with nothing
// above bit 15 is the number, so 10 passes and 0x10000 does not.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// The WORD cast keeps the low 16 bits, so 0x1000A becomes 10. The result only looks like a pointer
// and must not be dereferenced.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_VERSION MAKEINTRESOURCEW(16)

#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
// With this flag lpModuleName is taken as an address inside the module, not as a name.
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

#ifdef __cplusplus
extern "C"
{
#endif

    HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
    HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
    // Of the flags only LOAD_LIBRARY_SEARCH_DEFAULT_DIRS: the program's and the system folders, never the
    // current directory.
    HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
    BOOL WINAPI FreeLibrary(HMODULE hLibModule);
    FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
    HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
    HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
    BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
    DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
    DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

    // The HRSRC found here goes to SizeofResource for the length and to LoadResource, whose result
    // LockResource turns into a pointer to the bytes.
    HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
    DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
    HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
    LPVOID WINAPI LockResource(HGLOBAL hResData);

#ifdef __cplusplus
}
#endif
