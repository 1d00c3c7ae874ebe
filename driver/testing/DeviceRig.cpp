#include "DeviceRig.h"

#include "PoolTags.h"

#include <gtest/gtest.h>
#include <km/standin/IoManager.h>

#include <new>
#include <vector>

namespace tessel::driver_test
{
namespace
{
struct Key
{
    HANDLE handle = nullptr;
    ~Key()
    {
        if (handle != nullptr)
        {
            ZwClose(handle);
        }
    }
};

bool OpenKey(const std::wstring& path, Key& key, bool create)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    if (create)
    {
        return NT_SUCCESS(ZwCreateKey(&key.handle, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      nullptr));
    }
    return NT_SUCCESS(ZwOpenKey(&key.handle, KEY_READ, &attributes));
}

std::optional<std::vector<UCHAR>> ReadValue(const std::wstring& keyPath, const std::wstring& valueName, ULONG* type)
{
    Key key;
    if (!OpenKey(keyPath, key, false))
    {
        return std::nullopt;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName.c_str());
    std::vector<UCHAR> buffer(4096);
    ULONG length = 0;
    if (!NT_SUCCESS(ZwQueryValueKey(key.handle, &name, KeyValuePartialInformation, buffer.data(),
                                    static_cast<ULONG>(buffer.size()), &length)))
    {
        return std::nullopt;
    }
    auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
    *type = info->Type;
    return std::vector<UCHAR>(info->Data, info->Data + info->DataLength);
}
} // namespace

std::optional<ULONG> ReadDword(const std::wstring& keyPath, const std::wstring& valueName)
{
    ULONG type = 0;
    auto data = ReadValue(keyPath, valueName, &type);
    if (!data || type != REG_DWORD || data->size() != sizeof(ULONG))
    {
        return std::nullopt;
    }
    ULONG value;
    memcpy(&value, data->data(), sizeof(value));
    return value;
}

std::optional<std::wstring> ReadString(const std::wstring& keyPath, const std::wstring& valueName)
{
    ULONG type = 0;
    auto data = ReadValue(keyPath, valueName, &type);
    if (!data || type != REG_SZ)
    {
        return std::nullopt;
    }
    std::wstring text(data->size() / sizeof(WCHAR), L'\0');
    memcpy(text.data(), data->data(), text.size() * sizeof(WCHAR));
    while (!text.empty() && text.back() == L'\0')
    {
        text.pop_back();
    }
    return text;
}

void WriteValue(const std::wstring& keyPath, const std::wstring& valueName, ULONG type, const void* data,
                ULONG length)
{
    Key key;
    ASSERT_TRUE(OpenKey(keyPath, key, true));
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName.c_str());
    ASSERT_TRUE(NT_SUCCESS(ZwSetValueKey(key.handle, &name, 0, type, const_cast<void*>(data), length)));
}

bool ValueExists(const std::wstring& keyPath, const std::wstring& valueName)
{
    ULONG type = 0;
    return ReadValue(keyPath, valueName, &type).has_value();
}

std::wstring DriverBasePath()
{
    WCHAR path[RegistryPathChars];
    BuildDriverRegistryBasePath(path);
    return path;
}

std::wstring TesselPortSettingsKey()
{
    return DriverBasePath() + L"\\010203046D3E00001B5C0000DECAFBAD";
}

DeviceRig::DeviceRig(sim::TesselDescriptorOptions options, unsigned port)
    : device_(std::make_shared<sim::TesselDevice>(options)), port_(port)
{
    pdo_ = bus_.Plug(port_, device_);
    driver_ = km::io::CreateDriverObject(L"\\Driver\\TesselRig");
    if (pdo_ == nullptr || !NT_SUCCESS(IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo_)))
    {
        ADD_FAILURE() << "the simulated device did not come up";
        return;
    }
    link_.PhysicalDeviceObject = pdo_;
    link_.FunctionalDeviceObject = fdo_;
    link_.NextDeviceObject = IoAttachDeviceToDeviceStack(fdo_, pdo_);
    fdo_->Flags &= ~DO_DEVICE_INITIALIZING;
    link_.InitializeRemoveLock();
    link_.PnpState.Reset(DevicePnpState::NotStarted);
    BuildDriverRegistryBasePath(basePath_);
}

bool DeviceRig::CreateModel()
{
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(TesselModel), TagObject);
    if (memory == nullptr)
    {
        return false;
    }
    RtlZeroMemory(memory, sizeof(TesselModel));
    model_ = new (memory) TesselModel(&link_, basePath_);
    if (!NT_SUCCESS(model_->Initialize(CreateTestStreamingParts)))
    {
        model_->Teardown();
        ExFreePoolWithTag(model_, TagObject);
        model_ = nullptr;
        return false;
    }
    engine_ = LastTestStreamingSide.Engine;
    streaming_ = LastTestStreamingSide.Streaming;
    return true;
}

NTSTATUS DeviceRig::Start()
{
    link_.PnpState.Set(DevicePnpState::Started);
    NTSTATUS status = model_->LoadPortSettings(0);
    if (NT_SUCCESS(status))
    {
        status = model_->Open();
    }
    if (!NT_SUCCESS(status))
    {
        model_->CloseHardware(CloseReason::FailedStart);
    }
    return status;
}

void DeviceRig::Remove()
{
    if (model_ == nullptr)
    {
        return;
    }
    model_->CloseHardware(CloseReason::Stop);
    link_.PnpState.Set(DevicePnpState::Removed);
    if (NT_SUCCESS(IoAcquireRemoveLock(&link_.RemoveLock, this)))
    {
        IoReleaseRemoveLockAndWait(&link_.RemoveLock, this);
    }
    model_->Teardown();
    ExFreePoolWithTag(model_, TagObject);
    model_ = nullptr;
}

DeviceRig::~DeviceRig()
{
    Remove();
    if (fdo_ != nullptr)
    {
        IoDetachDevice(link_.NextDeviceObject);
        IoDeleteDevice(fdo_);
    }
    bus_.Unplug(port_);
    RunDue();
    if (driver_ != nullptr)
    {
        km::io::DeleteDriverObject(driver_);
    }
}

} // namespace tessel::driver_test
