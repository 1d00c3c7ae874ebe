// Device interfaces: registered per device, class and reference string; enabled and disabled by their
// drivers; enumerated and opened by user mode.
#include "DeviceInterfaces.h"

#include <km/standin/GuidText.h>
#include <km/standin/IoManager.h>
#include <km/standin/Pnp.h>
#include <registry/RegistryStore.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>

namespace tessel::km::pnp
{

namespace
{

// Keeps the process-wide table that ties device interface names to device objects. Registration
// builds a name, adds a disabled record or rebinds the one already there, and hands the link back;
// the driver then enables it by that link. Lookups strip the prefix, compare without case and
// return copies, so no caller holds a pointer into the table. Records are not erased: removing a
// device only clears its pointer and enabled flag, and a later registration under the same name
// revives the record.
struct InterfaceRecord
{
    GUID interfaceClass;
    std::wstring name; // "USB#VID_3E6D&PID_5C1B#5&1&0&1#{class}\ref": the link without its prefix
    std::wstring reference;
    std::wstring instanceId;
    PDEVICE_OBJECT pdo;
    bool enabled;
};

// Guards g_interfaces. File opens and removals take it while holding the manager's lock, so code
// holding it must not call anything that takes the manager's lock.
std::mutex g_lock;
std::vector<InterfaceRecord> g_interfaces;

bool EqualNoCase(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// The link without its "\??\" (kernel) or "\\?\" / "\\.\" (user) prefix.
std::wstring_view StripPrefix(std::wstring_view link)
{
    for (std::wstring_view prefix :
         {std::wstring_view(L"\\??\\"), std::wstring_view(L"\\\\?\\"), std::wstring_view(L"\\\\.\\")})
    {
        if (link.size() > prefix.size() && link.substr(0, prefix.size()) == prefix)
            return link.substr(prefix.size());
    }
    // Also reached by a bare prefix. The empty result matches no record, because every registered
    // name contains at least a '#'.
    return {};
}

std::wstring_view TextOf(PCUNICODE_STRING text)
{
    if (text == nullptr || text->Buffer == nullptr)
        return {};
    // Length counts bytes and the text need not be terminated. The view borrows the caller's
    // buffer.
    return std::wstring_view(text->Buffer, text->Length / sizeof(WCHAR));
}

// The caller holds g_lock. The pointer is good only until the lock is released or a record is
// added, which may move the vector's elements.
InterfaceRecord* FindByName(std::wstring_view name)
{
    for (InterfaceRecord& record : g_interfaces)
    {
        if (EqualNoCase(record.name, name))
            return &record;
    }
    return nullptr;
}

DeviceInterface ToPublic(const InterfaceRecord& record)
{
    return {record.interfaceClass, L"\\\\?\\" + record.name, record.reference, record.pdo, record.enabled};
}

// The interface's registry key, as Windows keeps it below DeviceClasses.
void CreateInterfaceKey(const std::wstring& link, const std::wstring& instanceId)
{
    std::wstring parameters = tessel::km::io::DeviceInterfaceParametersPath(link);
    if (parameters.empty())
        return;
    // Each cut drops the last path component: from A\B\C the interface key is A\B and the instance
    // key is A, which receives both values.
    const std::wstring interfaceKey = parameters.substr(0, parameters.rfind(L'\\'));
    const std::wstring instanceKey = interfaceKey.substr(0, interfaceKey.rfind(L'\\'));
    auto store = tessel::registry::RegistryStore::Shared();
    tessel::registry::KeyId key = 0;
    if (store->CreateKernelPath(interfaceKey, key) != tessel::registry::RegStatus::Ok)
        return;
    if (store->OpenKernelPath(instanceKey, key) == tessel::registry::RegStatus::Ok)
    {
        store->SetValue(key, L"DeviceInstance", tessel::registry::RegSz,
                        tessel::registry::SzData(instanceId));
        store->SetValue(key, L"SymbolicLink", tessel::registry::RegSz, tessel::registry::SzData(link));
    }
}

} // namespace

// Called after the remove request, so a driver can still disable its interfaces by link while
// handling that request.
void ForgetDeviceInterfaces(PDEVICE_OBJECT pdo)
{
    std::lock_guard guard(g_lock);
    for (InterfaceRecord& record : g_interfaces)
    {
        // The loop runs on after a match, since one device may have several classes or reference
        // strings.
        if (record.pdo == pdo)
        {
            record.pdo = nullptr;
            record.enabled = false;
        }
    }
}

// A null class matches every class. With all set, the result includes interfaces of removed
// devices, whose pdo is null.
std::vector<DeviceInterface> Interfaces(const GUID* interfaceClass, bool all)
{
    std::lock_guard guard(g_lock);
    std::vector<DeviceInterface> found;
    for (const InterfaceRecord& record : g_interfaces)
    {
        if ((all || record.enabled) &&
            (interfaceClass == nullptr || IsEqualGUID(record.interfaceClass, *interfaceClass)))
            found.push_back(ToPublic(record));
    }
    return found;
}

bool FindEnabledInterface(std::wstring_view path, DeviceInterface& found)
{
    std::lock_guard guard(g_lock);
    InterfaceRecord* record = FindByName(StripPrefix(path));
    // On failure found is left untouched; on success its pdo is not null, which FileOpening relies
    // on when it counts the file.
    if (record == nullptr || !record->enabled || record->pdo == nullptr)
        return false;
    found = ToPublic(*record);
    return true;
}

} // namespace tessel::km::pnp

using namespace tessel::km::pnp;

extern "C" NTSTATUS NTAPI IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject,
                                                    const GUID* InterfaceClassGuid,
                                                    PUNICODE_STRING ReferenceString,
                                                    PUNICODE_STRING SymbolicLinkName)
{
    if (InterfaceClassGuid == nullptr || SymbolicLinkName == nullptr)
        return STATUS_INVALID_PARAMETER;
    // Takes the manager's lock, so it must come before g_lock. It is empty for a device the
    // manager does not know.
    const std::wstring instanceId = InstanceId(PhysicalDeviceObject);
    if (instanceId.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    const std::wstring reference(TextOf(ReferenceString));
    // A backslash separates the reference from the rest of the name, so the reference may not
    // contain one.
    if (reference.find(L'\\') != std::wstring::npos)
        return STATUS_INVALID_PARAMETER;

    std::wstring name = instanceId;
    // USB\X\5&1&0&1 becomes USB#X#5&1&0&1. This precedes appending the reference, whose separating
    // backslash must survive.
    std::replace(name.begin(), name.end(), L'\\', L'#');
    name += L"#" + tessel::km::GuidText(*InterfaceClassGuid);
    if (!reference.empty())
        name += L"\\" + reference;
    const std::wstring link = L"\\??\\" + name;

    // Allocated before the table changes, so a failure leaves no record behind. On success the
    // caller owns the buffer.
    auto* buffer = static_cast<PWCHAR>(
        ExAllocatePoolWithTag(NonPagedPoolNx, (link.size() + 1) * sizeof(WCHAR), 0x6E6C534B /* "KSln" */));
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, link.c_str(), (link.size() + 1) * sizeof(WCHAR));
    {
        std::lock_guard guard(g_lock);
        // Rebinding leaves the enabled flag as it was; a new record starts disabled.
        if (InterfaceRecord* record = FindByName(name))
            record->pdo = PhysicalDeviceObject;
        else
            g_interfaces.push_back(
                {*InterfaceClassGuid, name, reference, instanceId, PhysicalDeviceObject, false});
    }
    CreateInterfaceKey(link, instanceId);
    SymbolicLinkName->Buffer = buffer;
    SymbolicLinkName->Length = static_cast<USHORT>(link.size() * sizeof(WCHAR));
    SymbolicLinkName->MaximumLength = static_cast<USHORT>((link.size() + 1) * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable)
{
    std::lock_guard guard(g_lock);
    InterfaceRecord* record = FindByName(StripPrefix(TextOf(SymbolicLinkName)));
    if (record == nullptr || record->pdo == nullptr)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // Only a repeated enable is reported this way; disabling a disabled interface returns
    // STATUS_SUCCESS.
    if (Enable && record->enabled)
        return STATUS_OBJECT_NAME_EXISTS;
    record->enabled = Enable != FALSE;
    return STATUS_SUCCESS;
}
