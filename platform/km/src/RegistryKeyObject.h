// Registry key objects of the kernel-mode registry calls: an open key of the registry store behind a
// handle of the process-wide handle table.
#pragma once

#include <wdm.h>

#include <core/Object.h>
#include <registry/RegistryStore.h>

#include <memory>
#include <string_view>

namespace tessel::km::registry
{

struct KeyObject
{
    std::shared_ptr<tessel::registry::RegistryStore> store;
    tessel::registry::KeyId id;
};

NTSTATUS ToNtStatus(tessel::registry::RegStatus status);
// Makes a handle to the key.
NTSTATUS InsertKeyHandle(std::shared_ptr<tessel::registry::RegistryStore> store, tessel::registry::KeyId id,
                         ACCESS_MASK access, PHANDLE handle);
// Resolves a key handle (STATUS_INVALID_HANDLE, STATUS_OBJECT_TYPE_MISMATCH).
NTSTATUS ReferenceKey(HANDLE handle, tessel::core::ObjectRef<KeyObject>& key);

inline std::wstring_view View(PCUNICODE_STRING text)
{
    return text == nullptr || text->Buffer == nullptr
               ? std::wstring_view()
               : std::wstring_view(text->Buffer, text->Length / sizeof(WCHAR));
}

} // namespace tessel::km::registry
