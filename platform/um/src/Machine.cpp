// The machine's Windows: the OS profile in the registry store, GetVersionExW, IsWow64Process, the bitness of
// the process and the machine folder.
#include "Machine.h"

#include "Handles.h"
#include "LastError.h"
#include "Text.h"

#include <sysinfoapi.h>
#include <winerror.h>
#include <wow64apiset.h>

#include <registry/RegistryStore.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>

using tessel::registry::KeyId;
using tessel::registry::RegistryStore;
using tessel::registry::RegStatus;
using tessel::registry::RegValue;
using tessel::registry::RegView;
using tessel::registry::RootKey;

namespace tessel::um
{

namespace
{

// Where Windows keeps the facts the profile reports.
constexpr std::wstring_view kEnvironmentKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr std::wstring_view kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The stand-in's own switch for how kernel32 offers IsWow64Process.
constexpr std::wstring_view kStandInKey = L"SYSTEM\\TesselStandIn";

// -1 until the first question: then whether the program image was built as a 32-bit program.
std::atomic<int> g_processIs32Bit{-1};

// Searches the symbols loaded into the process; a program without the marker counts as not 32-bit.
bool ImageIs32Bit()
{
    // tessel_windows_program(... MACHINE x86) gives the program this exported marker, the stand-in's form of
    // the machine field of a Windows image header.
    const auto* machine = static_cast<const unsigned short*>(dlsym(RTLD_DEFAULT, "TesselImageMachine"));
    return machine != nullptr && *machine == 0x014C; // IMAGE_FILE_MACHINE_I386
}

// Reads below HKEY_LOCAL_MACHINE in the native view, so a 32-bit process is not redirected to
// other values than a 64-bit one. A missing key and a missing value both give an empty result.
std::optional<RegValue> ReadMachineValue(std::wstring_view path, std::wstring_view name)
{
    auto store = RegistryStore::Shared();
    KeyId key = 0;
    RegValue value;
    if (store->OpenKey(store->Root(RootKey::LocalMachine), path, RegView::Native, key) != RegStatus::Ok ||
        store->GetValue(key, name, value) != RegStatus::Ok)
        return std::nullopt;
    return value;
}

std::optional<DWORD> ReadMachineDword(std::wstring_view path, std::wstring_view name)
{
    const auto value = ReadMachineValue(path, name);
    // A value of another type or length is treated like a missing one, so callers fall back to
    // their defaults.
    if (!value || value->type != tessel::registry::RegDword || value->data.size() != 4)
        return std::nullopt;
    // The bytes are stored lowest first: 01 02 00 00 gives 1 + 2 * 256 = 513. The top byte is
    // widened to DWORD before its shift, as a byte of 0x80 or more would otherwise reach the sign
    // bit of an int.
    return static_cast<DWORD>(value->data[0] | value->data[1] << 8 | value->data[2] << 16 |
                              static_cast<DWORD>(value->data[3]) << 24);
}

// Creates the key if needed and throws on failure, so a test cannot go on with a profile that was
// not stored.
void WriteMachineValue(std::wstring_view path, std::wstring_view name, uint32_t type,
                       const std::vector<uint8_t>& data)
{
    auto store = RegistryStore::Shared();
    KeyId key = 0;
    if (store->CreateKey(store->Root(RootKey::LocalMachine), path, RegView::Native, key) != RegStatus::Ok ||
        store->SetValue(key, name, type, data) != RegStatus::Ok)
        throw std::runtime_error("cannot write the OS profile to the registry store");
}

} // namespace

// Overrides the image's marker for the whole process; after this call the marker is not consulted.
void SetProcessIs32Bit(bool is32Bit)
{
    g_processIs32Bit = is32Bit ? 1 : 0;
}

bool ProcessIs32Bit()
{
    int state = g_processIs32Bit.load();
    if (state < 0)
    {
        int unknown = -1;
        // The exchange succeeds only while the state is still -1. If SetProcessIs32Bit stepped in
        // meanwhile, its choice stays, and the reload below picks it up.
        g_processIs32Bit.compare_exchange_strong(unknown, ImageIs32Bit() ? 1 : 0);
        state = g_processIs32Bit.load();
    }
    return state == 1;
}

// Stores the profile value by value. The questions below read the store again each time, so a
// change takes effect with the next call, without any cache to reset.
void SetOsProfile(const OsProfile& profile)
{
    using namespace tessel::registry;
    WriteMachineValue(kEnvironmentKey, L"PROCESSOR_ARCHITECTURE", RegSz,
                      SzData(profile.is64BitMachine ? L"AMD64" : L"x86"));
    WriteMachineValue(kCurrentVersionKey, L"CurrentMajorVersionNumber", RegDword,
                      DwordData(profile.majorVersion));
    WriteMachineValue(kCurrentVersionKey, L"CurrentMinorVersionNumber", RegDword,
                      DwordData(profile.minorVersion));
    // The build number is kept as decimal text, unlike the major and minor numbers, and
    // CurrentOsProfile parses it back.
    WriteMachineValue(kCurrentVersionKey, L"CurrentBuildNumber", RegSz,
                      SzData(std::to_wstring(profile.buildNumber)));
    WriteMachineValue(kStandInKey, L"IsWow64Process", RegDword,
                      DwordData(static_cast<uint32_t>(profile.isWow64Process)));
    WriteMachineValue(kStandInKey, L"IsWow64ProcessError", RegDword, DwordData(profile.isWow64ProcessError));
}

// Builds the profile from whatever the store holds. Missing values leave defaults, so a store
// without version numbers reports 10.0.
OsProfile CurrentOsProfile()
{
    OsProfile profile;
    // Only "x86", in any letter case, means a 32-bit machine; other text counts as 64-bit.
    if (const auto architecture = ReadMachineValue(kEnvironmentKey, L"PROCESSOR_ARCHITECTURE"))
        profile.is64BitMachine = !EqualNoCase(tessel::registry::SzText(architecture->data), L"x86");
    profile.majorVersion = ReadMachineDword(kCurrentVersionKey, L"CurrentMajorVersionNumber").value_or(10);
    profile.minorVersion = ReadMachineDword(kCurrentVersionKey, L"CurrentMinorVersionNumber").value_or(0);
    if (const auto build = ReadMachineValue(kCurrentVersionKey, L"CurrentBuildNumber"))
        profile.buildNumber =
            static_cast<DWORD>(std::wcstoul(tessel::registry::SzText(build->data).c_str(), nullptr, 10));
    const DWORD query = ReadMachineDword(kStandInKey, L"IsWow64Process").value_or(0);
    // A number above the last accepted enumerator is ignored and the default stays, so no value
    // without a meaning reaches the enum.
    if (query <= static_cast<DWORD>(OsProfile::Wow64Query::Fails))
        profile.isWow64Process = static_cast<OsProfile::Wow64Query>(query);
    profile.isWow64ProcessError =
        ReadMachineDword(kStandInKey, L"IsWow64ProcessError").value_or(ERROR_ACCESS_DENIED);
    return profile;
}

// Needs both halves: a 32-bit process on a 32-bit machine and a 64-bit process each give false.
bool ProcessRunsUnderWow64()
{
    return ProcessIs32Bit() && CurrentOsProfile().is64BitMachine;
}

// The name is compared exactly, including case, and names other than this one are never reported
// absent.
bool ExportAbsent(std::string_view procedureName)
{
    return procedureName == "IsWow64Process" &&
           CurrentOsProfile().isWow64Process == OsProfile::Wow64Query::Absent;
}

// The folder lies beside the registry store's file, so programs that share the store share the
// files too.
std::string MachineFolder()
{
    return (RegistryStore::Shared()->File().parent_path() / "Machine").string();
}

} // namespace tessel::um

using namespace tessel::um;

extern "C" BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation)
{
    // The caller must fill in the size before the call; on a mismatch the structure is left
    // untouched.
    if (lpVersionInformation == nullptr ||
        lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const OsProfile profile = CurrentOsProfile();
    *lpVersionInformation = OSVERSIONINFOW{};
    // Clearing the structure wiped the caller's size, so it is put back.
    lpVersionInformation->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    lpVersionInformation->dwMajorVersion = profile.majorVersion;
    lpVersionInformation->dwMinorVersion = profile.minorVersion;
    lpVersionInformation->dwBuildNumber = profile.buildNumber;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

extern "C" BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process)
{
    if (Wow64Process == nullptr || hProcess == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const OsProfile profile = CurrentOsProfile();
    // On this path the caller's result variable is not written, and the last error is the one the
    // profile names.
    if (profile.isWow64Process == OsProfile::Wow64Query::Fails)
        return Fail(profile.isWow64ProcessError, FALSE);
    // Every program on the machine is built for one width: the question is answered for this process's own.
    *Wow64Process = ProcessIs32Bit() && profile.is64BitMachine ? TRUE : FALSE;
    return TRUE;
}

extern "C" UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    const std::wstring directory = ToWindowsPath(SystemDirectory());
    // Returns the size needed, terminator included, and copies nothing. For a path of 19
    // characters, uSize 19 returns 20, while uSize 20 is enough to copy. A result larger than
    // uSize therefore tells the caller to retry with a bigger buffer.
    if (lpBuffer == nullptr || uSize <= directory.size())
        return static_cast<UINT>(directory.size() + 1);
    return CopyTruncated(directory, lpBuffer, uSize);
}
