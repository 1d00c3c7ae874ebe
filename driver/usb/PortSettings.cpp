// The per-USB-port callback delay in the registry: one REG_DWORD per port below PortSettingsKey,
// named by the port's USB topology address.
#include "usb/UsbDeviceController.h"

#include "PoolTags.h"

namespace
{
const WCHAR FallbackValueName[] = L"CallbackDelay";
constexpr ULONG HardwareIdBufferChars = 256;

// Owns one registry handle and closes it when the scope ends, so the early returns in the
// functions below need no close of their own.
class KeyHandle
{
public:
    KeyHandle() = default;
    ~KeyHandle()
    {
        if (m_handle != nullptr)
        {
            ZwClose(m_handle);
        }
    }
    // Copying is off because two owners would close the same handle twice.
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    // Meant for one open per object: a second handle written through this pointer would replace
    // the first without closing it.
    PHANDLE Address() { return &m_handle; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

NTSTATUS OpenKey(const WCHAR* path, ACCESS_MASK access, KeyHandle* key)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    // The name only points at the caller's path, which must stay in place until the open returns.
    // The kernel-handle flag keeps the handle out of reach of user-mode code in whatever process
    // the call runs.
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    return ZwOpenKey(key->Address(), access, &attributes);
}

// The value must be a REG_DWORD of 4 bytes; it sizes rings and transfer counts, so it is kept
// within 0 to MaxPortCallbackDelay.
bool DecodeDelay(const KEY_VALUE_FULL_INFORMATION* info, ULONG size, LONG* delay)
{
    // The offset is compared with size before it is subtracted, because the unsigned difference
    // would wrap for an offset past the end and let the copy run outside the buffer.
    if (info->Type != REG_DWORD || info->DataLength != sizeof(ULONG) || info->DataOffset > size ||
        size - info->DataOffset < sizeof(ULONG))
    {
        return false;
    }
    ULONG value;
    RtlCopyMemory(&value, reinterpret_cast<const UCHAR*>(info) + info->DataOffset, sizeof(value));
    // The stored bits are taken as signed before the range is applied: 0xFFFFFFFF becomes -1 and
    // therefore 0, not the maximum.
    const LONG signedValue = static_cast<LONG>(value);
    *delay = signedValue < 0 ? 0 : signedValue > MaxPortCallbackDelay ? MaxPortCallbackDelay : signedValue;
    return true;
}
} // namespace

// Builds the path on first use and keeps it in the member; an empty first character marks it as
// not built yet. Both ids are printed lowest byte first, so a vendor id of 0x1234 appears as
// 34120000.
const WCHAR* UsbDeviceController::PortSettingsKey()
{
    if (m_portSettingsKey[0] == 0)
    {
        const ULONG vendor = GetVendorId();
        const ULONG product = GetProductId();
        if (!NT_SUCCESS(FormatWideString(m_portSettingsKey, sizeof(m_portSettingsKey),
                                         L"%ws\\01020304%02X%02X%02X%02X%02X%02X%02X%02XDECAFBAD",
                                         m_registryBasePath, vendor & 0xFF, (vendor >> 8) & 0xFF,
                                         (vendor >> 16) & 0xFF, vendor >> 24, product & 0xFF,
                                         (product >> 8) & 0xFF, (product >> 16) & 0xFF, product >> 24)))
        {
            // Partial text from a failed format must not pass for a finished path; emptying it
            // also makes the next call try again.
            m_portSettingsKey[0] = 0;
        }
    }
    return m_portSettingsKey;
}

// Like the key path, the name is built once and then reused. The nine numbers place the port:
// three for the PCI function, one for the root hub port and five for the hub ports below it.
const WCHAR* UsbDeviceController::PortValueName()
{
    if (m_portValueName[0] == 0)
    {
        USB_TOPOLOGY_ADDRESS address{};
        NTSTATUS status = m_transport.GetTopologyAddress(&address);
        if (NT_SUCCESS(status))
        {
            status = FormatWideString(
                m_portValueName, sizeof(m_portValueName), L"%d.%d.%d.%d.%d.%d.%d.%d.%d", address.PciBusNumber,
                address.PciDeviceNumber, address.PciFunctionNumber, address.RootHubPortNumber,
                address.HubPortNumber[0], address.HubPortNumber[1], address.HubPortNumber[2],
                address.HubPortNumber[3], address.HubPortNumber[4]);
        }
        if (!NT_SUCCESS(status))
        {
            // The append needs an empty string to start from, whatever the failed format left
            // behind.
            m_portValueName[0] = 0;
            AppendRegistryPath(m_portValueName, FallbackValueName);
        }
    }
    return m_portValueName;
}

// Fails only when the value cannot be sized or memory runs out, and then leaves the caller's
// number unchanged. That failure is what sends ReadPortCallbackDelay to the legacy value.
NTSTATUS UsbDeviceController::QueryDwordValue(HANDLE key, const WCHAR* name, LONG* value)
{
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    ULONG size = 0;
    // The first query passes no buffer and is expected to fail; it is made for the size it
    // reports.
    NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, nullptr, 0, &size);
    if (status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW)
    {
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    auto* info =
        static_cast<PKEY_VALUE_FULL_INFORMATION>(ExAllocatePoolWithTag(NonPagedPool, size, TagPortSetting));
    if (info == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(info, size);
    ULONG returned = 0;
    status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, info, size, &returned);
    *value = DefaultPortCallbackDelay;
    // A value that changed size between the two queries is not decoded, so the default set above
    // stays.
    if (NT_SUCCESS(status) && returned == size)
    {
        DecodeDelay(info, size, value);
    }
    ExFreePoolWithTag(info, TagPortSetting);
    // A value that is there but unreadable counts as found: the default applies.
    return STATUS_SUCCESS;
}

LONG UsbDeviceController::ReadPortCallbackDelay()
{
    LONG delay = DefaultPortCallbackDelay;
    KeyHandle key;
    NTSTATUS status = OpenKey(PortSettingsKey(), KEY_READ, &key);
    if (NT_SUCCESS(status))
    {
        status = QueryDwordValue(key.Get(), PortValueName(), &delay);
    }
    // Reached when either the key or the port's value is missing. The migration's result can be
    // ignored because it changes delay only when it found a legacy value.
    if (!NT_SUCCESS(status))
    {
        delay = DefaultPortCallbackDelay;
        MigrateLegacyPortSetting(&delay);
    }
    return delay;
}

// Looks for a value directly below the base path, named by hardware id and port address, and moves
// it to the per-port key. True means a legacy delay was found, even if it could not be stored in
// the new place.
bool UsbDeviceController::MigrateLegacyPortSetting(LONG* delay)
{
    KeyHandle key;
    // Set access is needed besides query access because the old value is deleted through this same
    // handle.
    if (!NT_SUCCESS(OpenKey(m_registryBasePath, KEY_QUERY_VALUE | KEY_SET_VALUE, &key)))
    {
        return false;
    }
    WCHAR hardwareId[HardwareIdBufferChars];
    ULONG length = 0;
    if (!NT_SUCCESS(IoGetDeviceProperty(m_device->PhysicalDeviceObject, DevicePropertyHardwareID,
                                        sizeof(hardwareId), hardwareId, &length)))
    {
        return false;
    }
    // Ensures an end for the %ws below. The property is a list of strings, of which %ws takes the
    // first.
    hardwareId[HardwareIdBufferChars - 1] = 0;
    USB_TOPOLOGY_ADDRESS address{};
    if (!NT_SUCCESS(m_transport.GetTopologyAddress(&address)))
    {
        return false;
    }
    WCHAR legacyName[RegistryPathChars];
    if (!NT_SUCCESS(
            FormatWideString(legacyName, sizeof(legacyName), L"%ws.%d.%d.%d.%d.%d.%d.%d.%d.%d", hardwareId,
                             address.PciBusNumber, address.PciDeviceNumber, address.PciFunctionNumber,
                             address.RootHubPortNumber, address.HubPortNumber[0], address.HubPortNumber[1],
                             address.HubPortNumber[2], address.HubPortNumber[3], address.HubPortNumber[4])))
    {
        return false;
    }
    LONG legacy = DefaultPortCallbackDelay;
    if (!NT_SUCCESS(QueryDwordValue(key.Get(), legacyName, &legacy)))
    {
        return false;
    }
    *delay = legacy;
    // The old value goes only after the new one is stored. If the write fails, the setting
    // survives and the next read can migrate it again.
    if (NT_SUCCESS(WritePortCallbackDelay(legacy)))
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, legacyName);
        ZwDeleteValueKey(key.Get(), &name);
    }
    return true;
}

NTSTATUS UsbDeviceController::WritePortCallbackDelay(LONG delay)
{
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, PortSettingsKey());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    KeyHandle key;
    // Opens the key if it exists and creates it otherwise, which lets the first migration on a
    // port work; the parent key must already be there.
    NTSTATUS status =
        ZwCreateKey(key.Address(), KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, PortValueName());
    // Stored as given, without a range check: DecodeDelay applies the limits when the value is
    // read back.
    ULONG value = static_cast<ULONG>(delay);
    return ZwSetValueKey(key.Get(), &name, 0, REG_DWORD, &value, sizeof(value));
}
