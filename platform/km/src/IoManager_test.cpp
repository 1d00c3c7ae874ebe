/*
 * Runs a Windows driver I/O manager implementation through a two-device stack, with a function
 * device attached above a bus device. A request enters at the function driver, which copies its
 * parameters down and calls the bus; the bus completes it inside the call or holds it until a test
 * or the cancel routine finishes it. Completion then climbs back through the function driver's
 * routine to the routine of the IRP's owner, if it has one. The routines share one trace, which
 * the fixture publishes in SetUp and withdraws in TearDown, so requests may be sent only in
 * between.
 */
#include <wdm.h>

#include <km/standin/IoManager.h>
#include <km/standin/Pool.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

namespace io = tessel::km::io;

namespace
{

constexpr ULONG kIoctlBuffered = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
// The low two bits are 3, which is METHOD_NEITHER, so no system buffer is allocated for this
// request.
constexpr ULONG kIoctlInternalNeither = 0x22043F; // a METHOD_NEITHER internal request

// What the two test drivers saw; one instance per test.
struct Trace
{
    // Has no lock: a test that finishes a request on another thread must join it before reading
    // the steps.
    std::vector<std::string> steps;
    PIRP pendingIrp = nullptr; // held by the bus driver
    // Starts as a non-null dummy, so a routine that was handed nullptr can be told from one that
    // never ran.
    PDEVICE_OBJECT routineDevice = reinterpret_cast<PDEVICE_OBJECT>(1);
    BOOLEAN pendingReturnedSeen = FALSE;
    bool holdRequests = false;
};
// Dispatch and cancel routines get no context argument, so they reach the running test through
// this pointer.
Trace* trace = nullptr;

// Runs with the cancel spin lock held, after IoCancelIrp has taken the routine out of the IRP.
// From then on this routine alone owns the completion.
VOID NTAPI BusCancel(PDEVICE_OBJECT, PIRP irp)
{
    trace->steps.push_back("cancel routine");
    trace->pendingIrp = nullptr;
    // The lock must go before IoCompleteRequest, which runs the completion routines of the drivers
    // above. CancelIrql is the level IoCancelIrp saved when it took the lock.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// The bus driver answers device-control requests: at once, or held (pending, cancelable).
NTSTATUS NTAPI BusDispatch(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    trace->steps.push_back("bus");
    if (trace->holdRequests)
    {
        // Returning STATUS_PENDING requires this mark. It also shows up as PendingReturned in the
        // completion routine above.
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, BusCancel);
        trace->pendingIrp = irp;
        return STATUS_PENDING;
    }
    if (stack->Parameters.DeviceIoControl.IoControlCode == kIoctlBuffered)
    {
        // Any other control code takes the else branch and must bring the address of a ULONG in
        // Argument1, which receives 7.
        auto* buffer = static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer);
        buffer[0] = buffer[0] * 2; // input in, output out, in the one system buffer
        // For a buffered request this is the number of bytes copied back to the caller: an input
        // of 21 becomes 42 and these bytes deliver it.
        irp->IoStatus.Information = sizeof(ULONG);
    }
    else
    {
        *static_cast<ULONG*>(stack->Parameters.Others.Argument1) = 7;
        irp->IoStatus.Information = 0;
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the constant instead of reading irp->IoStatus, because the IRP may already be freed
    // or reused once IoCompleteRequest returns.
    return STATUS_SUCCESS;
}

// Completes a held request as the bus does when its transfer ends.
void CompleteHeld(NTSTATUS status)
{
    PIRP irp = trace->pendingIrp;
    ASSERT_NE(irp, nullptr);
    // Exchanging the routine for null decides who completes: a non-null result means no cancel has
    // claimed the IRP, so this caller may finish it.
    ASSERT_NE(IoSetCancelRoutine(irp, nullptr), nullptr) << "the cancel routine must still be set";
    trace->pendingIrp = nullptr;
    // Information is left as it is; a caller that returns buffered data must set it first.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS NTAPI FunctionCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    trace->steps.push_back("function completion");
    trace->routineDevice = device;
    trace->pendingReturnedSeen = irp->PendingReturned;
    // FunctionDispatch returns whatever the bus returned, so a STATUS_PENDING from below must be
    // matched by a pending mark in this driver's own stack location. Without it the layer above
    // would take the request as completed inside the call.
    if (irp->PendingReturned)
    {
        IoMarkIrpPending(irp);
    }
    UNREFERENCED_PARAMETER(context);
    return STATUS_CONTINUE_COMPLETION;
}

// The function driver passes everything down with a completion routine.
NTSTATUS NTAPI FunctionDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    trace->steps.push_back("function");
    // The bus reads its own stack location, so the major function and parameters have to be copied
    // there. The copy clears the next location's Control flags, so the completion routine must be
    // set afterwards.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, FunctionCompletion, nullptr, TRUE, TRUE, TRUE);
    // The device extension holds just the lower device pointer that SetUp stores, so this dispatch
    // works only on a device created with room for it.
    auto lower = *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension);
    return IoCallDriver(lower, irp);
}

class IoManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trace = &seen;
        busDriver = io::CreateDriverObject(L"\\Driver\\TestBus");
        functionDriver = io::CreateDriverObject(L"\\Driver\\TestFunction");
        busDriver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = BusDispatch;
        // Both major functions are served because IoBuildDeviceIoControlRequest chooses between
        // them by its internal flag.
        busDriver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = BusDispatch;
        functionDriver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = FunctionDispatch;
        functionDriver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = FunctionDispatch;
        ASSERT_EQ(IoCreateDevice(busDriver, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo),
                  STATUS_SUCCESS);
        ASSERT_EQ(
            IoCreateDevice(functionDriver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo),
            STATUS_SUCCESS);
        lower = IoAttachDeviceToDeviceStack(fdo, pdo);
        *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension) = lower;
    }
    void TearDown() override
    {
        // IoDetachDevice takes the device below, not the one being detached. The link goes first,
        // so that neither device is still attached when it is deleted.
        IoDetachDevice(lower);
        IoDeleteDevice(fdo);
        IoDeleteDevice(pdo);
        io::DeleteDriverObject(functionDriver);
        io::DeleteDriverObject(busDriver);
        // Everything taken from the pool since the fixture was constructed must be back by now, so
        // a test has to free each IRP it owns.
        EXPECT_TRUE(tessel::km::pool::LeaksSince(mark).empty())
            << tessel::km::pool::FormatLeaks(tessel::km::pool::LeaksSince(mark));
        trace = nullptr;
    }

    // An IRP the test owns, as a driver allocates one, with its own completion routine.
    PIRP OwnIrp()
    {
        // Two locations, one for each device in the stack. The owner gets none, and must release
        // the IRP with IoFreeIrp.
        PIRP irp = IoAllocateIrp(fdo->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.Others.Argument1 = &argument;
        // The routine is stored in the function device's location and therefore runs after that
        // driver's own completion work. The fixture travels as the context.
        IoSetCompletionRoutine(irp, OwnerCompletion, this, TRUE, TRUE, TRUE);
        return irp;
    }
    static NTSTATUS NTAPI OwnerCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context)
    {
        auto* self = static_cast<IoManagerTest*>(context);
        trace->steps.push_back("owner completion");
        self->ownerDevice = device;
        self->ownerStatus = irp->IoStatus.Status;
        // Read atomically because IoCancelIrp may set the flag from another thread while the
        // completion runs.
        self->ownerSawCancel = __atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST);
        return STATUS_MORE_PROCESSING_REQUIRED; // the owner keeps the IRP
    }

    // Taken as a member initializer, before SetUp allocates the drivers and devices, so those are
    // covered by the leak check too.
    uint64_t mark = tessel::km::pool::Mark();
    Trace seen;
    PDRIVER_OBJECT busDriver = nullptr;
    PDRIVER_OBJECT functionDriver = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    ULONG argument = 0;
    // A non-null dummy again: comparing with nullptr succeeds only after the owner's routine has
    // run.
    PDEVICE_OBJECT ownerDevice = reinterpret_cast<PDEVICE_OBJECT>(1);
    NTSTATUS ownerStatus = STATUS_PENDING;
    BOOLEAN ownerSawCancel = FALSE;
};

TEST_F(IoManagerTest, StackSizesFollowTheAttachment)
{
    EXPECT_EQ(lower, pdo);
    EXPECT_EQ(pdo->AttachedDevice, fdo);
    EXPECT_EQ(pdo->StackSize, 1);
    // Attaching gives the upper device one location more than the device below: 1 + 1 = 2.
    EXPECT_EQ(fdo->StackSize, 2);
    // IoCreateDevice sets this flag and leaves clearing it to the driver, which the fixture does
    // not do.
    EXPECT_TRUE(fdo->Flags & DO_DEVICE_INITIALIZING);
}

TEST_F(IoManagerTest, CompletionRoutinesRunUpwardInsideTheCallAndStopAtMoreProcessingRequired)
{
    PIRP irp = OwnIrp();
    EXPECT_EQ(IoCallDriver(fdo, irp), STATUS_SUCCESS);
    EXPECT_EQ(seen.steps,
              (std::vector<std::string>{"function", "bus", "function completion", "owner completion"}));
    // The 7 written by the bus shows that Argument1 survived the copy into the lower stack
    // location.
    EXPECT_EQ(argument, 7u);
    EXPECT_EQ(seen.routineDevice, fdo) << "a routine gets the device of the driver that set it";
    EXPECT_EQ(ownerDevice, nullptr) << "the IRP's allocator has no stack location of its own";
    EXPECT_EQ(ownerStatus, STATUS_SUCCESS);

    // The owner reuses the IRP for a second request, which the bus holds and then fails.
    IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
    // Reuse resets the stack locations, so the request must be described afresh. Argument1 can
    // stay unset here because a held request never reaches the write through it.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    // Asks for errors only; STATUS_DEVICE_NOT_CONNECTED is one, so the routine still runs and
    // keeps the IRP.
    IoSetCompletionRoutine(irp, OwnerCompletion, this, FALSE, TRUE, FALSE);
    seen.steps.clear();
    seen.holdRequests = true;
    EXPECT_EQ(IoCallDriver(fdo, irp), STATUS_PENDING);
    std::thread completer([] { CompleteHeld(STATUS_DEVICE_NOT_CONNECTED); });
    completer.join();
    EXPECT_TRUE(seen.pendingReturnedSeen);
    EXPECT_EQ(ownerStatus, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(seen.steps,
              (std::vector<std::string>{"function", "bus", "function completion", "owner completion"}));
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, RoutinesRunOnlyForTheOutcomesTheyAskFor)
{
    // One location for the bus device plus one for the owner: 1 + 1 = 2.
    PIRP irp = IoAllocateIrp(pdo->StackSize + 1, FALSE);
    IoSetNextIrpStackLocation(irp); // the owner takes a location of its own
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.Others.Argument1 = &argument;
    IoSetCompletionRoutine(irp, OwnerCompletion, this, FALSE, TRUE, TRUE); // errors and cancel only
    IoGetCurrentIrpStackLocation(irp)->DeviceObject = fdo;
    // Success skips the routine; the IRP then runs past its last location, so put a final routine in
    // the owner's own location to keep it.
    irp->Tail.Overlay.CurrentStackLocation->CompletionRoutine = OwnerCompletion;
    irp->Tail.Overlay.CurrentStackLocation->Context = this;
    // Written by hand because IoSetCompletionRoutine fills the next location, not the current one.
    irp->Tail.Overlay.CurrentStackLocation->Control = SL_INVOKE_ON_SUCCESS;
    EXPECT_EQ(IoCallDriver(pdo, irp), STATUS_SUCCESS);
    EXPECT_EQ(seen.steps, (std::vector<std::string>{"bus", "owner completion"}));
    // Both routines are OwnerCompletion and log the same step, so the device tells them apart. The
    // skipped one would have received fdo from the owner's location; the one in the owner's
    // location has no location above it and gets nullptr.
    EXPECT_EQ(ownerDevice, nullptr);
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, CancelOfAPendingIrpRunsItsCancelRoutine)
{
    seen.holdRequests = true;
    PIRP irp = OwnIrp();
    EXPECT_EQ(IoCallDriver(fdo, irp), STATUS_PENDING);
    ASSERT_EQ(seen.pendingIrp, irp);
    // TRUE means a cancel routine was called. It completes the IRP before IoCancelIrp returns, so
    // the results can be checked without waiting.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(seen.pendingIrp, nullptr);
    EXPECT_EQ(ownerStatus, STATUS_CANCELLED);
    EXPECT_TRUE(ownerSawCancel);
    EXPECT_EQ(seen.steps, (std::vector<std::string>{"function", "bus", "cancel routine",
                                                    "function completion", "owner completion"}));
    // Once completed there is no cancel routine left: a second cancel only marks the IRP.
    EXPECT_FALSE(IoCancelIrp(irp));
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, CancelRacingTheCompletionCompletesOnce)
{
    seen.holdRequests = true;
    // Repeated because the thread timing decides which side wins in a given round.
    for (int round = 0; round < 50; ++round)
    {
        seen.steps.clear();
        PIRP irp = OwnIrp();
        ASSERT_EQ(IoCallDriver(fdo, irp), STATUS_PENDING);
        // Read before the canceller starts, since BusCancel sets the shared pointer to null.
        PIRP held = seen.pendingIrp;
        std::thread canceller([irp] { IoCancelIrp(irp); });
        // The bus completes unless the cancel routine already took the IRP.
        KIRQL irql;
        IoAcquireCancelSpinLock(&irql);
        // Only one side can take the routine out. If this returns null, the canceller has it and
        // will complete the IRP, so the test must not touch it.
        bool ours = IoSetCancelRoutine(held, nullptr) != nullptr;
        IoReleaseCancelSpinLock(irql);
        if (ours)
        {
            held->IoStatus.Status = STATUS_SUCCESS;
            IoCompleteRequest(held, IO_NO_INCREMENT);
        }
        // The canceller may still be completing or using the IRP, so both the count and IoFreeIrp
        // have to wait for it.
        canceller.join();
        EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "owner completion"), 1);
        IoFreeIrp(irp);
    }
}

TEST_F(IoManagerTest, BuiltDeviceControlRequestSetsItsEventAndCopiesTheOutput)
{
    KEVENT event;
    // A notification event stays signalled until it is cleared, hence the KeClearEvent before each
    // later request.
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    ULONG input = 21;
    ULONG output = 0;
    // The I/O manager frees an IRP built this way when it completes, so there is no IoFreeIrp here
    // and each request needs a new one. The event, status block and output must live until then.
    PIRP irp = IoBuildDeviceIoControlRequest(kIoctlBuffered, fdo, &input, sizeof(input), &output,
                                             sizeof(output), FALSE, &event, &status);
    ASSERT_NE(irp, nullptr);
    seen.holdRequests = true;
    EXPECT_EQ(IoCallDriver(fdo, irp), STATUS_PENDING);
    std::thread completer(
        []
        {
            auto* buffer = static_cast<ULONG*>(trace->pendingIrp->AssociatedIrp.SystemBuffer);
            buffer[0] = 42;
            // Must be set before completion, as it decides how much of the 42 is copied to output.
            trace->pendingIrp->IoStatus.Information = sizeof(ULONG);
            CompleteHeld(STATUS_SUCCESS);
        });
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    completer.join();
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(status.Information, sizeof(ULONG));
    EXPECT_EQ(output, 42u);

    // Completed inside the call: the event is set as well.
    KeClearEvent(&event);
    seen.holdRequests = false;
    irp = IoBuildDeviceIoControlRequest(kIoctlBuffered, fdo, &input, sizeof(input), &output, sizeof(output),
                                        FALSE, &event, &status);
    EXPECT_EQ(IoCallDriver(fdo, irp), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(output, 42u);

    // An internal request without buffers carries its argument in Argument1.
    KeClearEvent(&event);
    irp = IoBuildDeviceIoControlRequest(kIoctlInternalNeither, fdo, nullptr, 0, nullptr, 0, TRUE, &event,
                                        &status);
    // Has to follow the build: Argument1 shares its storage with the output length the builder
    // writes there.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &argument;
    EXPECT_EQ(IoCallDriver(fdo, irp), STATUS_SUCCESS);
    EXPECT_EQ(argument, 7u);
}

TEST_F(IoManagerTest, HardwareIdPropertyAnswersASizeProbe)
{
    io::SetHardwareIds(pdo, {L"USB\\VID_3E6D&PID_5C1B&REV_0100", L"USB\\VID_3E6D&PID_5C1B"});
    ULONG needed = 0;
    // With no buffer, the call fails but still reports the size needed in bytes.
    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &needed),
              STATUS_BUFFER_TOO_SMALL);
    // The value is a list of strings, each with its terminator, closed by one extra null: 30 + 1 +
    // 21 + 1 + 1 = 54 characters. The nulls are appended singly because a string literal would end
    // at the first one.
    std::wstring expected = L"USB\\VID_3E6D&PID_5C1B&REV_0100";
    expected += L'\0';
    expected += L"USB\\VID_3E6D&PID_5C1B";
    expected += L'\0';
    expected += L'\0';
    ASSERT_EQ(needed, expected.size() * sizeof(WCHAR));
    std::vector<WCHAR> buffer(expected.size());
    ULONG length = 0;
    // One byte short is refused just like no buffer at all.
    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, needed - 1, buffer.data(), &length),
              STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, needed, buffer.data(), &length),
              STATUS_SUCCESS);
    EXPECT_EQ(std::wstring(buffer.begin(), buffer.end()), expected);

    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyFriendlyName, needed, buffer.data(), &length),
              STATUS_OBJECT_NAME_NOT_FOUND);
    // The function device is not a physical device object, so it is refused before the property
    // matters.
    EXPECT_EQ(IoGetDeviceProperty(fdo, DevicePropertyHardwareID, needed, buffer.data(), &length),
              STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(IoManagerTest, ThirtyTwoBitCallerFlagTravelsWithTheRequest)
{
    PIRP irp = IoAllocateIrp(1, FALSE);
    EXPECT_FALSE(IoIs32bitProcess(irp));
    io::SetRequestorIs32Bit(irp, true);
    EXPECT_TRUE(IoIs32bitProcess(irp));
    // Reuse drops the flag, so it has to be set again for the next request.
    IoReuseIrp(irp, STATUS_SUCCESS);
    EXPECT_FALSE(IoIs32bitProcess(irp));
    EXPECT_FALSE(IoIs32bitProcess(nullptr));
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, AllocationFailuresAreReported)
{
    tessel::km::pool::FailNthAllocation(1);
    EXPECT_EQ(IoAllocateIrp(2, FALSE), nullptr);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    ULONG value = 0;
    tessel::km::pool::FailNthAllocation(2); // the IRP succeeds, its system buffer fails
    // The builder must also release the IRP it already has; otherwise the leak check in TearDown
    // fails.
    EXPECT_EQ(IoBuildDeviceIoControlRequest(kIoctlBuffered, fdo, &value, sizeof(value), &value, sizeof(value),
                                            FALSE, &event, &status),
              nullptr);
    tessel::km::pool::ClearFailures();
}

// The driver objects whose last device object went after its IoDeleteDevice, as the handler heard them.
std::vector<PDRIVER_OBJECT> g_lastDeviceGone;

// Two holders keep the deleted device alive: the device attached above and the counted reference.
// Each case drops them in the opposite order and expects the object to survive the first drop and
// vanish at the second.
TEST_F(IoManagerTest, ADeletedDeviceObjectStaysUntilItsLastReferenceAndTheDeviceAboveGo)
{
    io::SetLastDeviceGoneHandler([](PDRIVER_OBJECT driver) { g_lastDeviceGone.push_back(driver); });
    struct Case
    {
        const char* name;
        bool detachFirst; // the device above detaches before the reference goes
    };
    for (const Case& test : {Case{"detach, then dereference", true}, Case{"dereference, then detach", false}})
    {
        SCOPED_TRACE(test.name);
        g_lastDeviceGone.clear();
        PDRIVER_OBJECT bus = io::CreateDriverObject(L"\\Driver\\OtherBus");
        PDEVICE_OBJECT physical = nullptr;
        PDEVICE_OBJECT above = nullptr;
        ASSERT_EQ(IoCreateDevice(bus, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &physical),
                  STATUS_SUCCESS);
        // Belongs to the other driver, so it does not count among the devices of bus.
        ASSERT_EQ(IoCreateDevice(functionDriver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &above),
                  STATUS_SUCCESS);
        IoAttachDeviceToDeviceStack(above, physical);
        io::ReferenceDevice(physical); // a file object opened on it

        EXPECT_TRUE(io::HasUndeletedDeviceObjects(bus));
        IoDeleteDevice(physical); // the bus driver at IRP_MN_REMOVE_DEVICE
        EXPECT_TRUE(io::HasDeviceObjects(bus));
        // The two queries part here: the object still exists, but its driver has already deleted
        // it.
        EXPECT_FALSE(io::HasUndeletedDeviceObjects(bus));
        (test.detachFirst ? IoDetachDevice(physical) : io::DereferenceDevice(physical));
        EXPECT_TRUE(io::HasDeviceObjects(bus)) << "one holder is left";
        EXPECT_TRUE(g_lastDeviceGone.empty());
        (test.detachFirst ? io::DereferenceDevice(physical) : IoDetachDevice(physical));
        EXPECT_FALSE(io::HasDeviceObjects(bus));
        // Comparing the whole vector also proves that the handler was called exactly once.
        EXPECT_EQ(g_lastDeviceGone, std::vector<PDRIVER_OBJECT>{bus});

        IoDeleteDevice(above);
        io::DeleteDriverObject(bus);
    }
    // Taken off so that devices deleted in TearDown and in later tests no longer reach it.
    io::SetLastDeviceGoneHandler(nullptr);
}

TEST(IoDeviceInterfaces, ParametersKeyPathFollowsTheSymbolicLink)
{
    // The class GUID in the link names the parent key. The link itself becomes a subkey with its
    // prefix rewritten as ##?#, and the part after the last backslash becomes a further subkey
    // starting with #.
    EXPECT_EQ(
        io::DeviceInterfaceParametersPath(
            L"\\??\\USB#VID_3E6D&PID_5C1B#5&1&0#{dda54a40-1e4c-11d1-a050-405705c10000}\\{67FC8579-9993-4ADB-"
            L"BEB1-CF5FCA2DF10D}"),
        L"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{dda54a40-1e4c-11d1-a050-"
        L"405705c10000}\\##?#USB#VID_3E6D&PID_5C1B#5&1&0#{dda54a40-1e4c-11d1-a050-405705c10000}\\#{67FC8579-"
        L"9993-4ADB-BEB1-CF5FCA2DF10D}\\Device Parameters");
    // A link without a class GUID in braces yields an empty path.
    EXPECT_EQ(io::DeviceInterfaceParametersPath(L"\\??\\USB#VID_3E6D#nothing"), L"");
}

using IoManagerDeathTest = IoManagerTest;

// The fixture alias ends in DeathTest, which makes GoogleTest run this suite ahead of the ordinary
// ones.
TEST_F(IoManagerDeathTest, CompletingWithACancelRoutineSetStops)
{
    seen.holdRequests = true;
    PIRP irp = OwnIrp();
    IoCallDriver(fdo, irp);
    EXPECT_DEATH(IoCompleteRequest(irp, IO_NO_INCREMENT), "STOP: 0x00000048");
    // The stop happened in EXPECT_DEATH's child process, so in this process the IRP is still held
    // and must be completed before it is freed.
    CompleteHeld(STATUS_SUCCESS);
    IoFreeIrp(irp);
}

TEST_F(IoManagerDeathTest, UnbalancedDeviceReferencesStop)
{
    EXPECT_DEATH(io::DereferenceDevice(fdo),
                 "Verifier: a device object dereferenced more often than referenced");
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(functionDriver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &device), STATUS_SUCCESS);
    // This reference keeps the object in existence after IoDeleteDevice, so the next call meets a
    // deleted device and not a stale pointer.
    io::ReferenceDevice(device);
    IoDeleteDevice(device);
    EXPECT_DEATH(io::ReferenceDevice(device), "Verifier: a reference taken on a deleted device object");
    // Drops the last holder, which lets the device go before the leak check.
    io::DereferenceDevice(device);
}

TEST_F(IoManagerDeathTest, RunningOutOfStackLocationsStops)
{
    PIRP irp = IoAllocateIrp(1, FALSE); // one location short for the two-device stack
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    // The function device uses up the only location, so the stop comes when FunctionDispatch calls
    // the bus.
    EXPECT_DEATH(IoCallDriver(fdo, irp), "STOP: 0x00000035");
    IoFreeIrp(irp);
}

} // namespace
