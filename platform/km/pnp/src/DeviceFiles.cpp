// File objects on devices: created by IRP_MJ_CREATE, reached through handles of the shared handle table,
// cleaned up (pending requests cancelled, IRP_MJ_CLEANUP) when their last handle closes and closed
// (IRP_MJ_CLOSE) when their last reference goes.
#include <core/HandleTable.h>
#include <km/standin/DeviceFiles.h>
#include <km/standin/IoManager.h>
#include <km/standin/Pnp.h>
#include <km/standin/UserMemory.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace tessel::km::files
{

namespace
{

void CleanupFile(void* body, int64_t remainingHandles);

const tessel::core::ObjectType DeviceFileType{"File", false, CleanupFile};

// The body of a file object: FILE_OBJECT first, so the body is the file object drivers see.
struct DeviceFile
{
    FILE_OBJECT file{};
    PDEVICE_OBJECT pdo = nullptr; // the device the file was opened on
    bool counted = false; // counted on its device by the Plug and Play manager, which holds the device
    bool opened = false;  // the driver accepted IRP_MJ_CREATE
    bool requestor32Bit = false;
    std::vector<WCHAR> name;
    std::mutex pendingLock;
    std::vector<PIRP> pending; // requests on their way, cancelled at cleanup

    ~DeviceFile();
};

NTSTATUS NTAPI SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends a request for the file to the top of its device's stack and waits for it to complete.
NTSTATUS SendAndWait(DeviceFile& file, PIRP irp, bool cancelable)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
    if (cancelable)
    {
        std::lock_guard guard(file.pendingLock);
        file.pending.push_back(irp);
    }
    if (IoCallDriver(tessel::km::pnp::StackTop(file.pdo), irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, UserMode, FALSE, nullptr);
    if (cancelable)
    {
        std::lock_guard guard(file.pendingLock);
        file.pending.erase(std::remove(file.pending.begin(), file.pending.end(), irp), file.pending.end());
    }
    return irp->IoStatus.Status;
}

PIRP NewIrp(DeviceFile& file, UCHAR major)
{
    PIRP irp = IoAllocateIrp(tessel::km::pnp::StackTop(file.pdo)->StackSize, FALSE);
    if (irp == nullptr)
        return nullptr;
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.OriginalFileObject = &file.file;
    tessel::km::io::SetRequestorIs32Bit(irp, file.requestor32Bit);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->FileObject = &file.file;
    return irp;
}

NTSTATUS SendSimple(DeviceFile& file, UCHAR major)
{
    PIRP irp = NewIrp(file, major);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = SendAndWait(file, irp, false);
    IoFreeIrp(irp);
    return status;
}

void CleanupFile(void* body, int64_t remainingHandles)
{
    auto* file = static_cast<DeviceFile*>(body);
    if (remainingHandles != 0 || !file->opened)
        return;
    {
        // The requests still on their way through this file are cancelled; their callers wake.
        std::lock_guard guard(file->pendingLock);
        for (PIRP irp : file->pending)
            IoCancelIrp(irp);
    }
    SendSimple(*file, IRP_MJ_CLEANUP);
}

DeviceFile::~DeviceFile()
{
    if (opened)
        SendSimple(*this, IRP_MJ_CLOSE);
    if (counted)
        tessel::km::pnp::FileClosed(pdo);
    if (file.RelatedFileObject != nullptr)
        ObDereferenceObject(file.RelatedFileObject);
}

NTSTATUS Open(tessel::core::ObjectRef<DeviceFile>& file, ACCESS_MASK access, HANDLE* handle)
{
    DeviceFile& f = *file;
    f.file.Type = IO_TYPE_FILE;
    f.file.Size = sizeof(FILE_OBJECT);
    f.file.DeviceObject = f.pdo;
    f.file.ReadAccess = f.file.WriteAccess = TRUE;
    f.file.FileName.Buffer = f.name.empty() ? nullptr : f.name.data();
    f.file.FileName.Length = static_cast<USHORT>(f.name.size() * sizeof(WCHAR));
    f.file.FileName.MaximumLength = f.file.FileName.Length;
    PIRP irp = NewIrp(f, IRP_MJ_CREATE);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = SendAndWait(f, irp, false);
    IoFreeIrp(irp);
    if (!NT_SUCCESS(status))
        return status;
    f.opened = true;
    *handle = tessel::core::InsertHandle(file.get(), access);
    return STATUS_SUCCESS;
}

bool IsError(NTSTATUS status)
{
    return (static_cast<ULONG>(status) >> 30) == 3;
}

} // namespace

NTSTATUS OpenDeviceInterface(std::wstring_view path, ACCESS_MASK access, bool requestor32Bit, HANDLE* handle)
{
    tessel::km::pnp::DeviceInterface found;
    const NTSTATUS status = tessel::km::pnp::FileOpening(path, found);
    if (!NT_SUCCESS(status))
        return status;
    auto file = tessel::core::CreateObject<DeviceFile>(DeviceFileType);
    file->pdo = found.pdo;
    file->counted = true;
    file->requestor32Bit = requestor32Bit;
    if (!found.reference.empty())
    {
        const std::wstring name = L"\\" + found.reference;
        file->name.assign(name.begin(), name.end());
    }
    return Open(file, access, handle);
}

NTSTATUS OpenRelated(HANDLE parent, const WCHAR* name, ULONG nameBytes, ACCESS_MASK access, HANDLE* handle)
{
    void* body = nullptr;
    NTSTATUS status = tessel::core::ReferenceObjectByHandle(parent, 0, &DeviceFileType, false, &body);
    if (!NT_SUCCESS(status))
        return status;
    auto* related = static_cast<DeviceFile*>(body);
    auto file = tessel::core::CreateObject<DeviceFile>(DeviceFileType);
    file->pdo = related->pdo;
    file->requestor32Bit = related->requestor32Bit;
    file->file.RelatedFileObject = &related->file; // the reference taken above, dropped with the file
    status = tessel::km::pnp::FileOpening(file->pdo);
    if (!NT_SUCCESS(status))
        return status;
    file->counted = true;
    file->name.resize((nameBytes + sizeof(WCHAR) - 1) / sizeof(WCHAR));
    std::memcpy(file->name.data(), name, nameBytes);
    return Open(file, access, handle);
}

NTSTATUS DeviceIoControl(HANDLE handle, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                         ULONG outputLength, ULONG_PTR* information)
{
    *information = 0;
    void* body = nullptr;
    NTSTATUS status = tessel::core::ReferenceObjectByHandle(handle, 0, &DeviceFileType, false, &body);
    if (!NT_SUCCESS(status))
        return status;
    auto file = tessel::core::ObjectRef<DeviceFile>::Adopt(static_cast<DeviceFile*>(body));
    PIRP irp = NewIrp(*file, IRP_MJ_DEVICE_CONTROL);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = outputLength;

    switch (METHOD_FROM_CTL_CODE(code))
    {
    case METHOD_NEITHER:
        // The driver sees the caller's buffers and does its own buffering (kernel streaming does).
        stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
        irp->UserBuffer = output;
        break;
    case METHOD_BUFFERED:
    {
        // The I/O manager probes the caller's buffers before it copies them: one the caller cannot read
        // (or write) fails the request, and the driver never sees it.
        if (!tessel::km::usermem::IsAccessible(input, inputLength, false) ||
            !tessel::km::usermem::IsAccessible(output, outputLength, true))
        {
            IoFreeIrp(irp);
            return STATUS_ACCESS_VIOLATION;
        }
        const ULONG size = std::max(inputLength, outputLength);
        PVOID buffer =
            size == 0 ? nullptr : ExAllocatePoolWithTag(NonPagedPoolNx, size, 0x66754249 /* "IBuf" */);
        if (size != 0 && buffer == nullptr)
        {
            IoFreeIrp(irp);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        if (inputLength != 0)
            std::memcpy(buffer, input, inputLength);
        irp->AssociatedIrp.SystemBuffer = buffer;
        irp->UserBuffer = output;
        irp->Flags |= IRP_BUFFERED_IO | (buffer != nullptr ? IRP_DEALLOCATE_BUFFER : 0) |
                      (outputLength != 0 ? IRP_INPUT_OPERATION : 0);
        break;
    }
    default:
        // Direct I/O is not used by any device of this stand-in.
        IoFreeIrp(irp);
        return STATUS_NOT_IMPLEMENTED;
    }

    status = SendAndWait(*file, irp, true);
    *information = irp->IoStatus.Information;
    // What a buffered request returns goes back to the caller's output buffer, as the I/O manager does at
    // completion (also for warnings such as STATUS_BUFFER_OVERFLOW).
    if ((irp->Flags & IRP_BUFFERED_IO) != 0)
    {
        if ((irp->Flags & IRP_INPUT_OPERATION) != 0 && !IsError(status) && output != nullptr)
            std::memcpy(output, irp->AssociatedIrp.SystemBuffer,
                        std::min<ULONG_PTR>(*information, outputLength));
        if ((irp->Flags & IRP_DEALLOCATE_BUFFER) != 0 && irp->AssociatedIrp.SystemBuffer != nullptr)
            ExFreePool(irp->AssociatedIrp.SystemBuffer);
    }
    if (IsError(status))
        *information = 0;
    IoFreeIrp(irp);
    return status;
}

std::vector<InterfaceEntry> ListInterfaces(const GUID* interfaceClass, bool all)
{
    std::vector<InterfaceEntry> entries;
    for (const tessel::km::pnp::DeviceInterface& item : tessel::km::pnp::Interfaces(interfaceClass, all))
        entries.push_back({item.interfaceClass, item.path, item.enabled});
    return entries;
}

bool IsDeviceFile(HANDLE handle)
{
    void* body = nullptr;
    if (!NT_SUCCESS(tessel::core::ReferenceObjectByHandle(handle, 0, &DeviceFileType, false, &body)))
        return false;
    tessel::core::DereferenceObject(body);
    return true;
}

} // namespace tessel::km::files
