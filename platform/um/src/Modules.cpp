/*
 * Maps the Windows module calls onto the dynamic loader. A load resolves the name to a host file,
 * opens it with dlopen, records it in a table keyed by load address and runs its DllMain;
 * FreeLibrary counts down and undoes this at zero. Handles are load addresses, so dladdr can tell
 * which module a symbol or address belongs to. Lookups by name or handle go to the table first,
 * then to the program and the libraries it was linked with. The tables are shared by the whole
 * process, and code that touches them must hold the recursive loader lock.
 */
#include "Modules.h"

#include "LastError.h"
#include "Machine.h"
#include "Text.h"

#include <libloaderapi.h>
#include <winerror.h>
#include <tessel/um/Control.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace tessel::um
{

namespace
{

struct LoadedModule
{
    // The dlopen handle. An entry holds one dlopen reference however many times the module was
    // loaded, so one dlclose releases it.
    void* library = nullptr;
    std::string hostPath;
    // Loads not yet matched by FreeLibrary, counted here rather than by dlopen.
    unsigned references = 0;
    // Once set it stays set, and FreeLibrary then succeeds without counting down.
    bool pinned = false;
};

typedef BOOL(WINAPI* DllMainProc)(HINSTANCE, DWORD, LPVOID);

// Windows serialises loading and unloading under one loader lock, which a DllMain may re-enter.
std::recursive_mutex& LoaderLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Keyed by load address, which is also the HMODULE handed to callers. Hold LoaderLock while using
// the map or an iterator into it.
std::map<HMODULE, LoadedModule>& Loaded()
{
    static std::map<HMODULE, LoadedModule> modules;
    return modules;
}

// Files of libraries that FreeLibrary unloaded. The dynamic loader may keep such a library mapped (a library
// with unique symbols cannot be closed), but for Windows code it is gone.
std::set<std::string>& UnloadedFiles()
{
    static std::set<std::string> files;
    return files;
}

// File names without a directory, in upper case so that lookups ignore letter case.
// SetLibraryAbsent fills and empties the set.
std::set<std::wstring>& AbsentLibraries()
{
    static std::set<std::wstring> names;
    return names;
}

// Gives null when the address lies in no loaded object. Comparing the result with a module handle
// tests whether that module itself holds the address.
HMODULE BaseOfAddress(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0)
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

// Goes through the address of the dynamic section, which lies inside the mapped object, because
// the link map's l_addr is a relocation offset and need not equal the mapping start that dladdr
// reports.
HMODULE BaseOfLibrary(void* library)
{
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return nullptr;
    return BaseOfAddress(map->l_ld);
}

// An unreadable link yields an empty string instead of an exception.
std::string ProgramPath()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

HMODULE ProgramModule()
{
    // Worked out once. The base stays valid after dlclose because that gives back just the extra
    // reference; the program itself remains mapped.
    static const HMODULE program = []
    {
        void* self = dlopen(nullptr, RTLD_NOW);
        HMODULE base = BaseOfLibrary(self);
        dlclose(self);
        return base;
    }();
    return program;
}

std::wstring FileNameOf(std::wstring_view path)
{
    // Either separator ends the directory part, so L"dir\\sub/a.dll" gives L"a.dll". A name
    // without a separator comes back whole.
    const size_t slash = path.find_last_of(L"\\/");
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// Windows appends the default extension to a name that has none; a trailing dot means "no extension".
std::wstring WithDefaultExtension(std::wstring name, std::wstring_view extension)
{
    // Only the last component is examined, so a dot in a directory does not count as an extension:
    // with L".dll", L"v1.2\\tool" becomes L"v1.2\\tool.dll", while L"tool." becomes L"tool" and
    // L"a.b" is unchanged.
    const std::wstring file = FileNameOf(name);
    if (!file.empty() && file.back() == L'.')
        name.pop_back();
    else if (file.find(L'.') == std::wstring::npos)
        name += extension;
    return name;
}

bool IsAbsent(std::wstring_view fileName)
{
    return AbsentLibraries().count(UpperCase(FileNameOf(fileName))) != 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file `name` in `directory`, matched without regard to letter case as the Windows file system does.
std::optional<std::string> FindInDirectory(const std::string& directory, std::wstring_view name)
{
    // The exact spelling is tried first: it saves reading the directory and decides between files
    // whose names differ only in case.
    std::string exact = directory + "/" + WideToUtf8(name);
    if (IsRegularFile(exact))
        return exact;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::optional<std::string> found;
    // Without an exact match the first entry readdir returns wins, in no promised order. The
    // result carries the spelling on disk, not the one asked for.
    while (dirent* entry = readdir(dir))
    {
        if (EqualNoCase(Utf8ToWide(entry->d_name), name) && IsRegularFile(directory + "/" + entry->d_name))
        {
            found = directory + "/" + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Carries one of two searches through dl_iterate_phdr: set `base` to get `path`, or set `fileName`
// to get `found`. An unset key is skipped by the visitor.
struct PhdrSearch
{
    HMODULE base = nullptr;
    std::wstring fileName;
    std::optional<std::string> path;
    HMODULE found = nullptr;
};

// Computes the same base that dladdr gives, so the two can be compared. The lowest PT_LOAD address
// is rounded down to a 4 KiB boundary and added to the load offset: with offset 0x7f0000000000 and
// lowest address 0x1234 the result is 0x7f0000001000.
HMODULE MappingStart(const dl_phdr_info* info)
{
    ElfW(Addr) lowest = ~ElfW(Addr)(0);
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
    return reinterpret_cast<HMODULE>(info->dlpi_addr + (lowest & ~ElfW(Addr)(0xFFF)));
}

// Modules of the process that the program was linked with (not loaded through LoadLibrary).
int VisitLinkedModule(dl_phdr_info* info, size_t, void* context)
{
    // A nonzero return stops the iteration, so the first match is kept. The main program, reported
    // with an empty name, is passed over here; callers deal with it through ProgramModule.
    auto* search = static_cast<PhdrSearch*>(context);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0' ||
        UnloadedFiles().count(info->dlpi_name) != 0)
        return 0;
    const HMODULE base = MappingStart(info);
    if (search->base != nullptr && base == search->base)
    {
        search->path = info->dlpi_name;
        return 1;
    }
    if (!search->fileName.empty() && EqualNoCase(FileNameOf(Utf8ToWide(info->dlpi_name)), search->fileName))
    {
        search->found = base;
        return 1;
    }
    return 0;
}

HMODULE FindLoadedByNameExactly(std::wstring_view name, const std::wstring& fileName);

// This library is the Windows system libraries whose calls it holds: their names are this module.
HMODULE SystemModule()
{
    // The address of a function defined here identifies the library that contains this code.
    static const HMODULE module = BaseOfAddress(reinterpret_cast<const void*>(&LoadLibraryW));
    return module;
}

bool IsSystemModuleName(std::wstring_view name)
{
    // A path names a particular file, so it is not taken for a system library even if it ends in
    // kernel32.dll. A bare L"KERNEL32" does match, after the extension is added.
    if (name.find_first_of(L"\\/") != std::wstring_view::npos)
        return false;
    const std::wstring file = WithDefaultExtension(std::wstring(name), L".dll");
    for (const wchar_t* system : {L"kernel32.dll", L"advapi32.dll", L"rpcrt4.dll"})
        if (EqualNoCase(file, system))
            return true;
    return false;
}

// Windows appends ".dll" to a bare name; the stand-in's own programs have no extension, so the name as given
// is tried as well.
HMODULE FindLoadedByName(std::wstring_view name)
{
    if (IsSystemModuleName(name))
        return SystemModule();
    // The name with its extension goes first: L"tool" matches a loaded tool.dll before a module
    // called just tool.
    if (HMODULE module =
            FindLoadedByNameExactly(name, FileNameOf(WithDefaultExtension(std::wstring(name), L".dll"))))
        return module;
    return FindLoadedByNameExactly(name, FileNameOf(name));
}

HMODULE FindLoadedByNameExactly(std::wstring_view name, const std::wstring& fileName)
{
    // With a directory, table entries are compared by full host path, so equal file names in
    // different folders stay distinct. Without one, file names are compared and case is ignored.
    const bool hasDirectory = name.find_first_of(L"\\/") != std::wstring_view::npos;
    for (const auto& [base, module] : Loaded())
    {
        if (hasDirectory ? module.hostPath == ToHostPath(name)
                         : EqualNoCase(FileNameOf(Utf8ToWide(module.hostPath)), fileName))
            return base;
    }
    if (EqualNoCase(FileNameOf(Utf8ToWide(ProgramPath())), fileName))
        return ProgramModule();
    PhdrSearch search;
    search.fileName = fileName;
    dl_iterate_phdr(VisitLinkedModule, &search);
    return search.found;
}

// Ignores what DllMain returns, which suits detaching; LoadLibraryHost makes its own call because
// a FALSE there cancels the load. dlsym can also find a dependency's DllMain, so the entry must
// lie in this very module before it is called.
void CallDllMain(HMODULE base, void* library, DWORD reason)
{
    auto entry = reinterpret_cast<DllMainProc>(dlsym(library, "DllMain"));
    if (entry != nullptr && BaseOfAddress(reinterpret_cast<void*>(entry)) == base)
        entry(reinterpret_cast<HINSTANCE>(base), reason, nullptr);
}

HMODULE LoadLibraryHost(std::wstring_view name, bool searchCurrentDirectory = true)
{
    if (name.empty())
        return Fail(ERROR_INVALID_PARAMETER, HMODULE(nullptr));
    // Held until return, DllMain included, so other threads cannot see a half-initialised module.
    // DllMain may itself load libraries on this thread.
    std::lock_guard lock(LoaderLock());
    // Comes before the lookup of loaded modules, so a name marked absent is refused even while its
    // library is loaded.
    if (IsAbsent(name))
        return Fail(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));

    // A bare name that matches a module already loaded is that module, as on Windows.
    if (name.find_first_of(L"\\/") == std::wstring_view::npos)
    {
        const HMODULE loaded = FindLoadedByName(name);
        if (loaded != nullptr && loaded == SystemModule())
            return loaded; // loaded with the process, never unloaded
        // A library the program was linked with has a base but no table entry, so it goes on to
        // the file search below and gains an entry if opened.
        auto it = Loaded().find(loaded);
        if (it != Loaded().end())
        {
            ++it->second.references;
            return loaded;
        }
    }

    const std::optional<std::string> path = SearchModuleFile(name, L".dll", searchCurrentDirectory);
    if (!path)
        return Fail(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));

    // RTLD_NOW makes unresolved functions fail the load here rather than at a later call, and
    // RTLD_LOCAL keeps the library's symbols out of other libraries' lookups.
    void* library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return Fail(ERROR_BAD_EXE_FORMAT, HMODULE(nullptr));
    const HMODULE base = BaseOfLibrary(library);
    // The load address decides whether this is a new module; the path cannot, since one file may
    // be reached by several.
    auto [it, inserted] = Loaded().try_emplace(base);
    if (!inserted)
    {
        // The same file under another spelling: one module, one more reference.
        dlclose(library);
        ++it->second.references;
        return base;
    }
    // The entry is complete before DllMain runs, so a DllMain that asks for its own handle or file
    // name finds them. Clearing the unloaded mark makes a reloaded file visible again.
    it->second = LoadedModule{library, *path, 1, false};
    UnloadedFiles().erase(*path);

    // A library without its own DllMain counts as initialised. If DllMain returns FALSE, the entry
    // and the dlopen reference are both given up.
    auto entry = reinterpret_cast<DllMainProc>(dlsym(library, "DllMain"));
    if (entry != nullptr && BaseOfAddress(reinterpret_cast<void*>(entry)) == base &&
        !entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_ATTACH, nullptr))
    {
        Loaded().erase(it);
        dlclose(library);
        return Fail(ERROR_DLL_INIT_FAILED, HMODULE(nullptr));
    }
    return base;
}

} // namespace

std::string ProgramDirectory()
{
    return std::filesystem::path(ProgramPath()).parent_path().string();
}

// Spelling outranks directory: for L"tool" with L".dll", tool.dll is looked for in all the
// directories before tool is tried in the first. A name ending in a dot is tried once, without the
// dot.
std::optional<std::string> SearchModuleFile(std::wstring_view windowsName, std::wstring_view defaultExtension,
                                            bool searchCurrentDirectory)
{
    if (windowsName.empty())
        return std::nullopt;
    // The stand-in's own programs have no extension, so a bare name is also tried as it stands.
    std::vector<std::wstring> names{WithDefaultExtension(std::wstring(windowsName), defaultExtension)};
    if (names[0] != windowsName && windowsName.back() != L'.')
        names.emplace_back(windowsName);
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    for (const std::wstring& name : names)
    {
        if (name.find_first_of(L"\\/") != std::wstring::npos)
        {
            const std::filesystem::path path(ToHostPath(name));
            // A host path with no parent is looked up in the current directory, since opendir
            // needs a directory name.
            const std::string directory = path.parent_path().empty() ? "." : path.parent_path().string();
            if (auto found = FindInDirectory(directory, Utf8ToWide(path.filename().string())))
                return found;
            continue;
        }
        for (const std::string& directory : {ProgramDirectory(), SystemDirectory(), current})
        {
            if (directory == current && !searchCurrentDirectory)
                continue;
            if (auto found = FindInDirectory(directory, name))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ResolveModuleFile(std::wstring_view windowsName)
{
    {
        // The lock covers the table lookup but not the disk search after it. ModuleHostPath takes
        // it again, which the recursive lock allows.
        std::lock_guard lock(LoaderLock());
        if (HMODULE module = FindLoadedByName(windowsName))
            return ModuleHostPath(module);
    }
    return SearchModuleFile(windowsName, L".dll");
}

std::optional<std::string> ModuleHostPath(HMODULE module)
{
    if (module == nullptr || module == ProgramModule())
        return ProgramPath();
    std::lock_guard lock(LoaderLock());
    auto it = Loaded().find(module);
    if (it != Loaded().end())
        return it->second.hostPath;
    // Not in the table, so look among linked libraries. The path stays empty for an unknown
    // address and for a library marked as unloaded.
    PhdrSearch search;
    search.base = module;
    dl_iterate_phdr(VisitLinkedModule, &search);
    return search.path;
}

void SetLibraryAbsent(const std::wstring& fileName, bool absent)
{
    std::lock_guard lock(LoaderLock());
    // L"foo", L"Foo.dll" and L"dir\\FOO.DLL" all give the key L"FOO.DLL". Modules already loaded
    // keep their entries.
    const std::wstring key = UpperCase(FileNameOf(WithDefaultExtension(fileName, L".dll")));
    if (absent)
        AbsentLibraries().insert(key);
    else
        AbsentLibraries().erase(key);
}

std::string SystemDirectory()
{
    return TESSEL_SYSTEM_DIRECTORY;
}

} // namespace tessel::um

using namespace tessel::um;

extern "C" HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    return LoadLibraryHost(WideArg(lpLibFileName));
}

extern "C" HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    // The default directories are the program's and the system's; the current directory is not among them.
    constexpr DWORD supported = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    // Unsupported flags are refused rather than ignored. Flags of 0 give the same search as
    // LoadLibraryW.
    if (hFile != nullptr || (dwFlags & ~supported) != 0)
        return Fail(ERROR_INVALID_PARAMETER, HMODULE(nullptr));
    return LoadLibraryHost(WideArg(lpLibFileName), (dwFlags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) == 0);
}

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    return LoadLibraryHost(Utf8ToWide(NarrowArg(lpLibFileName)));
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    std::lock_guard lock(LoaderLock());
    auto it = Loaded().find(hLibModule);
    if (it == Loaded().end())
    {
        // The program and the libraries it was linked with stay loaded; anything else is no module.
        return ModuleHostPath(hLibModule) ? TRUE : Fail(ERROR_MOD_NOT_FOUND, FALSE);
    }
    // The test for pinned comes first, so a pinned module's count is untouched. Otherwise a count
    // of 2 drops to 1 and returns here, and 1 drops to 0 and unloads.
    if (it->second.pinned || --it->second.references > 0)
        return TRUE;
    // The order matters: the handle is copied out before its entry is erased, DllMain runs while
    // the code is still mapped and listed, and the file is marked unloaded so that lookups skip it
    // even if dlclose leaves it mapped.
    void* library = it->second.library;
    CallDllMain(hLibModule, library, DLL_PROCESS_DETACH);
    UnloadedFiles().insert(it->second.hostPath);
    Loaded().erase(it);
    dlclose(library);
    return TRUE;
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    if (IS_INTRESOURCE(lpProcName))
        return Fail(ERROR_PROC_NOT_FOUND, FARPROC(nullptr)); // no module of this package exports by ordinal
    const HMODULE owner = hModule == nullptr ? ProgramModule() : hModule;
    std::lock_guard lock(LoaderLock());
    // RTLD_NOLOAD gets a handle to something already mapped without loading anything. It adds a
    // reference, which the dlclose after dlsym gives back; the module's own reference keeps the
    // symbol valid.
    void* library = nullptr;
    auto it = Loaded().find(owner);
    if (it != Loaded().end())
        library = dlopen(it->second.hostPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    else if (owner == ProgramModule())
        library = dlopen(nullptr, RTLD_NOW);
    else if (auto path = ModuleHostPath(owner))
        library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr)
        return Fail(ERROR_MOD_NOT_FOUND, FARPROC(nullptr));
    void* symbol = dlsym(library, lpProcName);
    dlclose(library);
    // dlsym also searches the module's dependencies; Windows answers only for the module's own exports.
    if (symbol == nullptr || BaseOfAddress(symbol) != owner ||
        (owner == SystemModule() && ExportAbsent(lpProcName)))
        return Fail(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
    return reinterpret_cast<FARPROC>(symbol);
}

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (lpModuleName == nullptr)
        return ProgramModule();
    std::lock_guard lock(LoaderLock());
    // Adds no reference, so the handle lasts only as long as someone else's load does.
    const HMODULE module = FindLoadedByName(lpModuleName);
    return module ? module : Fail(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));
}

extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    if (lpModuleName == nullptr)
        return ProgramModule();
    const std::wstring name = Utf8ToWide(lpModuleName);
    return GetModuleHandleW(name.c_str());
}

extern "C" BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    if (phModule == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    *phModule = nullptr;
    HMODULE module = nullptr;
    // With this flag the name argument is really an address inside the module.
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
        module = BaseOfAddress(lpModuleName);
    else
        module = GetModuleHandleW(lpModuleName);
    // dladdr still answers for an unloaded library that stays mapped; requiring a host path turns
    // such a base away.
    if (module == nullptr || !ModuleHostPath(module))
        return Fail(ERROR_MOD_NOT_FOUND, FALSE);
    std::lock_guard lock(LoaderLock());
    // The program and linked libraries have no entry, so there is nothing to count or pin. Pinning
    // takes precedence over the unchanged-count flag.
    auto it = Loaded().find(module);
    if (it != Loaded().end())
    {
        if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN)
            it->second.pinned = true;
        else if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
            ++it->second.references;
    }
    *phModule = module;
    return TRUE;
}

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    const std::optional<std::string> path = ModuleHostPath(hModule);
    if (!path)
        return Fail(ERROR_MOD_NOT_FOUND, DWORD(0));
    const std::wstring windowsPath = ToWindowsPath(*path);
    const DWORD copied = CopyTruncated(windowsPath, lpFilename, nSize);
    // Fewer characters copied than the path holds means truncation. The caller then gets the full
    // buffer size and an error code, so success sets the last error explicitly to keep the cases
    // apart.
    if (copied < windowsPath.size())
        return Fail(ERROR_INSUFFICIENT_BUFFER, nSize);
    SetLastErrorValue(ERROR_SUCCESS);
    return copied;
}

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    const std::optional<std::string> path = ModuleHostPath(hModule);
    if (!path)
        return Fail(ERROR_MOD_NOT_FOUND, DWORD(0));
    // Converted before copying, so nSize and the result count UTF-8 bytes, not wide characters.
    const std::string windowsPath = WideToUtf8(ToWindowsPath(*path));
    const DWORD copied = CopyTruncated(windowsPath, lpFilename, nSize);
    if (copied < windowsPath.size())
        return Fail(ERROR_INSUFFICIENT_BUFFER, nSize);
    SetLastErrorValue(ERROR_SUCCESS);
    return copied;
}
