// advapi32's Service Control Manager over the services installed in the registry store
// (HKLM\SYSTEM\CurrentControlSet\Services). The stand-in runs no service programs: a control sent to an
// installed service is recorded in the store, where ServiceControlsReceived reads it.
#include "LastError.h"
#include "Text.h"

#include <tessel/um/Control.h>
#include <winerror.h>
#include <windows.h>

#include <winsvc.h>

#include <core/HandleTable.h>
#include <registry/RegistryStore.h>

#include <cstring>

using namespace tessel;
using namespace tessel::um;
using registry::KeyId;
using registry::RegistryStore;
using registry::RegStatus;
using registry::RegValue;
using registry::RegView;
using registry::RootKey;

namespace
{

// Both paths end in a backslash because the service name is appended directly.
constexpr std::wstring_view kServicesKey = L"SYSTEM\\CurrentControlSet\\Services\\";
// ControlService writes below this key and ServiceControlsReceived reads there; both must use the
// same path and value name.
constexpr std::wstring_view kReceivedKey = L"SYSTEM\\TesselStandIn\\ServiceControls\\";

// Managers and services share this body; the object type they are created with tells them apart.
struct ServiceObject
{
    std::wstring name; // empty for the manager
};

const core::ObjectType ManagerObjectType{"ServiceManager", false};
const core::ObjectType ServiceObjectType{"Service", false};

// Resolves a handle while checking its type and the access it was opened with. On failure the
// result is empty and the last error is already set, so callers just return. Missing access is
// reported as access denied, every other failure as an invalid handle.
core::ObjectRef<ServiceObject> Reference(SC_HANDLE handle, const core::ObjectType& type, ACCESS_MASK access)
{
    void* body = nullptr;
    const NTSTATUS status =
        core::ReferenceObjectByHandle(reinterpret_cast<HANDLE>(handle), access, &type, true, &body);
    if (status != STATUS_SUCCESS)
    {
        SetLastErrorValue(status == STATUS_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return {};
    }
    return core::ObjectRef<ServiceObject>::Adopt(static_cast<ServiceObject*>(body));
}

// The access given here stays with the handle and is what Reference later checks against.
SC_HANDLE Insert(const core::ObjectType& type, std::wstring name, DWORD access)
{
    auto object = core::CreateObject<ServiceObject>(type);
    object->name = std::move(name);
    return reinterpret_cast<SC_HANDLE>(core::InsertHandle(object.get(), access));
}

// A service counts as installed when its key exists; none of its values are read.
bool ServiceInstalled(const std::wstring& name)
{
    auto store = RegistryStore::Shared();
    KeyId key = 0;
    return store->OpenKey(store->Root(RootKey::LocalMachine), std::wstring(kServicesKey) + name,
                          RegView::Native, key) == RegStatus::Ok;
}

} // namespace

namespace tessel::um
{

// Returns the codes in the order they were sent. A service that never received one has no key or
// value, which gives an empty list.
std::vector<DWORD> ServiceControlsReceived(const std::wstring& serviceName)
{
    auto store = RegistryStore::Shared();
    KeyId key = 0;
    RegValue value;
    std::vector<DWORD> codes;
    if (store->OpenKey(store->Root(RootKey::LocalMachine), std::wstring(kReceivedKey) + serviceName,
                       RegView::Native, key) != RegStatus::Ok ||
        store->GetValue(key, L"Received", value) != RegStatus::Ok)
        return codes;
    // The division drops an incomplete code at the end: 10 bytes would give two codes.
    codes.resize(value.data.size() / sizeof(DWORD));
    std::memcpy(codes.data(), value.data.data(), codes.size() * sizeof(DWORD));
    return codes;
}

} // namespace tessel::um

extern "C" SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName,
                                           DWORD dwDesiredAccess)
{
    // Only the local machine's active database exists.
    if (lpMachineName != nullptr && *lpMachineName != L'\0')
        return Fail(ERROR_ACCESS_DENIED, SC_HANDLE(nullptr));
    if (lpDatabaseName != nullptr && !EqualNoCase(lpDatabaseName, SERVICES_ACTIVE_DATABASEW))
        return Fail(ERROR_INVALID_PARAMETER, SC_HANDLE(nullptr));
    // The requested access is granted as it stands.
    return Insert(ManagerObjectType, L"", dwDesiredAccess);
}

extern "C" SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess)
{
    // The manager handle must have been opened with SC_MANAGER_CONNECT, otherwise Reference fails
    // with access denied.
    auto manager = Reference(hSCManager, ManagerObjectType, SC_MANAGER_CONNECT);
    if (!manager)
        return nullptr;
    // An empty name is refused before the lookup, as the path would then name the Services key
    // itself and not a service.
    if (lpServiceName == nullptr || *lpServiceName == L'\0')
        return Fail(ERROR_INVALID_PARAMETER, SC_HANDLE(nullptr));
    if (!ServiceInstalled(lpServiceName))
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST, SC_HANDLE(nullptr));
    return Insert(ServiceObjectType, lpServiceName, dwDesiredAccess);
}

// Appends the code to the service's list in the store and reports a fixed status. Arguments are
// checked before the handle, so code 1 on a bad handle gives ERROR_INVALID_SERVICE_CONTROL.
extern "C" BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus)
{
    if (lpServiceStatus == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // User-defined codes (128 to 255) need their own right; the system's codes are not modelled.
    if (dwControl < 128 || dwControl > 255)
        return Fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
    auto service = Reference(hService, ServiceObjectType, SERVICE_USER_DEFINED_CONTROL);
    if (!service)
        return FALSE;
    // The service was installed when it was opened, but its key may have been removed since.
    if (!ServiceInstalled(service->name))
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST, FALSE);
    auto store = RegistryStore::Shared();
    KeyId key = 0;
    RegValue received;
    if (store->CreateKey(store->Root(RootKey::LocalMachine), std::wstring(kReceivedKey) + service->name,
                         RegView::Native, key) != RegStatus::Ok)
        return Fail(ERROR_REGISTRY_IO_FAILED, FALSE);
    // The first control finds no value and starts an empty list.
    if (store->GetValue(key, L"Received", received) != RegStatus::Ok)
        received.data.clear();
    const auto* code = reinterpret_cast<const uint8_t*>(&dwControl);
    // Each code adds four bytes in the machine's byte order, the form ServiceControlsReceived
    // copies back. After two controls the value is 8 bytes long.
    received.data.insert(received.data.end(), code, code + sizeof dwControl);
    if (store->SetValue(key, L"Received", registry::RegBinary, received.data) != RegStatus::Ok)
        return Fail(ERROR_REGISTRY_IO_FAILED, FALSE);
    *lpServiceStatus = SERVICE_STATUS{};
    // No service program runs, so the state is always running and the remaining fields are zero.
    lpServiceStatus->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    lpServiceStatus->dwCurrentState = SERVICE_RUNNING;
    return TRUE;
}

extern "C" BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject)
{
    void* body = nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(hSCObject);
    // A null type accepts a handle to any object; the type is then compared by hand, because two
    // types are valid here. This keeps the function from closing handles of other kinds, such as
    // tokens.
    if (core::ReferenceObjectByHandle(handle, 0, nullptr, false, &body) != STATUS_SUCCESS)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    const core::ObjectType* type = core::TypeOf(body);
    // Gives back the reference taken for the type check. The body is not used after this; only the
    // type's address is compared.
    core::DereferenceObject(body);
    if (type != &ManagerObjectType && type != &ServiceObjectType)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    // Closing the handle is a separate step from dropping the reference above.
    return core::CloseHandle(handle) == STATUS_SUCCESS ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}
