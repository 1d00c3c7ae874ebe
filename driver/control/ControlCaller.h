// What every property handler of the control filter finds first: the caller's client context and what
// the property needs of the device. The helpers here are shared by the handlers of the four sets.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "control/ControlClientContext.h"
#include "control/ControlRecords.h"

// What a property needs besides its caller, else it answers STATUS_UNSUCCESSFUL.
namespace Needs
{
constexpr ULONG Nothing = 0;
constexpr ULONG Context = 0x1; // the DeviceContext
constexpr ULONG Model = 0x2;   // the DeviceModel
constexpr ULONG Open = 0x4;    // the hardware is open
constexpr ULONG Router = 0x8;  // the StreamRouter
} // namespace Needs

struct Caller
{
    ControlClientContext* Client;
    DeviceContext* Device;
    DeviceModel* Model;
    StreamRouter* Router;
    bool Caller32;
};

// Finds the filter of the request and its client context (else STATUS_INVALID_DEVICE_REQUEST), then
// checks what the property needs (else STATUS_UNSUCCESSFUL).
NTSTATUS FindCaller(PIRP irp, ULONG needs, Caller* caller);

// What a property does for its caller: the IRP, request and value buffer are kernel streaming's.
using ControlWork = NTSTATUS (*)(Caller& caller, PIRP irp, PKSIDENTIFIER request, PVOID data);
// The 32-bit value a GET answers to its caller.
using ControlValue = ULONG (*)(Caller& caller);

// The kernel-streaming handler (PFNKSHANDLER) of one property: finds the caller with what the property
// needs and answers that failure, else does the work.
template <ULONG needs, ControlWork work> NTSTATUS ControlHandler(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, needs, &caller);
    return NT_SUCCESS(status) ? work(caller, irp, request, data) : status;
}

template <ControlValue value> NTSTATUS AnswerValue(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    *static_cast<ULONG*>(data) = value(caller);
    return STATUS_SUCCESS;
}

// The handler of a GET whose value is one 32-bit word.
template <ULONG needs, ControlValue value>
constexpr PFNKSHANDLER ControlValueHandler = ControlHandler<needs, AnswerValue<value>>;

// Whether the hardware is open.
bool IsOpen(const Caller& caller);

// The length of the request's value buffer.
ULONG ValueLength(PIRP irp);

// The index of an indexed request.
ULONG RequestIndex(PKSIDENTIFIER request);

// Reads the 32-bit value of a SET.
ULONG ValueOf(PVOID data);

// Channel and port names: zero-filled by the caller, at most 32 characters.
void CopyWideName(char16_t* target, const WCHAR* name);

// The configuration in effect and the rate index that belongs to it (read again until both carry the
// same configuration id).
ULONG ReadConsistentConfig(DeviceModel* model, DeviceConfigRecord* config);
