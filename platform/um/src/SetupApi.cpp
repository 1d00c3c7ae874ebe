// setupapi's device interface enumeration over the Plug and Play manager's interfaces.
#include <windows.h>

#include <setupapi.h>

#include <km/standin/DeviceFiles.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace
{

// A snapshot taken by SetupDiGetClassDevs.
struct DeviceInfoSet
{
    // Must not change once the set is handed out: enumeration gives callers indexes into this
    // vector, and InterfaceOf returns pointers to its elements.
    std::vector<tessel::km::files::InterfaceEntry> interfaces;
};

// Guards g_sets, the register of live sets, not the contents of a set.
std::mutex g_setsLock;
std::set<DeviceInfoSet*> g_sets;

// The handle is only compared with the registered addresses and not dereferenced, so
// INVALID_HANDLE_VALUE or a destroyed set gives null. The result is used after the lock is
// released, so the caller must not destroy the set meanwhile.
DeviceInfoSet* Lookup(HDEVINFO set)
{
    std::lock_guard guard(g_setsLock);
    auto it = g_sets.find(static_cast<DeviceInfoSet*>(set));
    return it == g_sets.end() ? nullptr : *it;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The interface an SP_DEVICE_INTERFACE_DATA of this set names (its index is kept in Reserved).
const tessel::km::files::InterfaceEntry* InterfaceOf(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data)
{
    // Reserved comes back from the caller, so it is checked against the set's size before it is
    // used as an index.
    DeviceInfoSet* info = Lookup(set);
    if (info == nullptr || data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        data->Reserved >= info->interfaces.size())
    {
        return nullptr;
    }
    return &info->interfaces[data->Reserved];
}

// Shared by the W and A functions, which differ only in structure and character type. Callers
// usually call twice: first without a buffer for the size, then with one.
template <class Detail, class Char>
BOOL GetDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data, Detail* detail, DWORD detailSize,
               PDWORD requiredSize)
{
    const tessel::km::files::InterfaceEntry* found = InterfaceOf(set, data);
    if (found == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // The path and its terminator, counted from where DevicePath starts. With CHAR, a path of 10
    // characters needs 4 + 11 = 15 bytes.
    const DWORD needed =
        static_cast<DWORD>(offsetof(Detail, DevicePath) + (found->path.size() + 1) * sizeof(Char));
    // Stored before the buffer is checked, so the size is known even when the call fails for lack
    // of space.
    if (requiredSize != nullptr)
        *requiredSize = needed;
    if (detail == nullptr)
        return detailSize == 0 ? Fail(ERROR_INSUFFICIENT_BUFFER) : Fail(ERROR_INVALID_USER_BUFFER);
    // cbSize holds the size of the declared structure, not that of the buffer, which comes in
    // detailSize.
    if (detail->cbSize != sizeof(Detail))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Converts by a cast per character, which keeps ASCII paths intact in the CHAR version.
    for (size_t i = 0; i < found->path.size(); ++i)
        detail->DevicePath[i] = static_cast<Char>(found->path[i]);
    detail->DevicePath[found->path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Takes the snapshot and registers it, so that its address becomes a valid handle. Failure gives
// INVALID_HANDLE_VALUE, not null. DIGCF_ALLCLASSES wins over a class that is passed as well.
HDEVINFO GetClassDevs(const GUID* classGuid, DWORD flags)
{
    // Only device interface sets are offered.
    if ((flags & DIGCF_DEVICEINTERFACE) == 0 || (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto* set = new DeviceInfoSet;
    set->interfaces = tessel::km::files::ListInterfaces((flags & DIGCF_ALLCLASSES) != 0 ? nullptr : classGuid,
                                                        (flags & DIGCF_PRESENT) == 0);
    // Taken only after the list is complete, so the interface query does not run under the lock.
    std::lock_guard guard(g_setsLock);
    g_sets.insert(set);
    SetLastError(ERROR_SUCCESS);
    return set;
}

} // namespace

// The enumerator string and the window are ignored, which is why the W and A versions can share
// one implementation.
extern "C" HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR, HWND, DWORD Flags)
{
    return GetClassDevs(ClassGuid, Flags);
}

extern "C" HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR, HWND, DWORD Flags)
{
    return GetClassDevs(ClassGuid, Flags);
}

// Callers count MemberIndex up from 0 until ERROR_NO_MORE_ITEMS. The parameter hides the type of
// the same name, hence the leading :: in the body.
extern "C" BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA,
                                                   const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    ::DeviceInfoSet* set = Lookup(DeviceInfoSet);
    if (set == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr ||
        DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The MemberIndex-th interface of the class within the set.
    DWORD seen = 0;
    for (size_t i = 0; i < set->interfaces.size(); ++i)
    {
        const tessel::km::files::InterfaceEntry& item = set->interfaces[i];
        // The counter moves only on entries of the wanted class, because the right side is not
        // evaluated for others. With classes A, B, A and MemberIndex 1 for A, the third entry is
        // chosen and Reserved becomes 2.
        if (!IsEqualGUID(item.interfaceClass, *InterfaceClassGuid) || seen++ != MemberIndex)
            continue;
        DeviceInterfaceData->InterfaceClassGuid = item.interfaceClass;
        DeviceInterfaceData->Flags = item.enabled ? SPINT_ACTIVE : 0;
        // The position in the whole set, not MemberIndex, since InterfaceOf indexes the unfiltered
        // vector.
        DeviceInterfaceData->Reserved = i;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    return Fail(ERROR_NO_MORE_ITEMS);
}

extern "C" BOOL WINAPI
SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                 DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize, PSP_DEVINFO_DATA)
{
    return GetDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, WCHAR>(DeviceInfoSet, DeviceInterfaceData,
                                                               DeviceInterfaceDetailData,
                                                               DeviceInterfaceDetailDataSize, RequiredSize);
}

extern "C" BOOL WINAPI
SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                 DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize, PSP_DEVINFO_DATA)
{
    return GetDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, CHAR>(DeviceInfoSet, DeviceInterfaceData,
                                                              DeviceInterfaceDetailData,
                                                              DeviceInterfaceDetailDataSize, RequiredSize);
}

extern "C" BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet)
{
    // Held across lookup, delete and erase, so two calls with the same handle cannot both delete
    // the set; the second gets ERROR_INVALID_HANDLE.
    std::lock_guard guard(g_setsLock);
    auto it = g_sets.find(static_cast<::DeviceInfoSet*>(DeviceInfoSet));
    if (it == g_sets.end())
        return Fail(ERROR_INVALID_HANDLE);
    delete *it;
    g_sets.erase(it);
    return TRUE;
}
