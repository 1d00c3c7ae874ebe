// What the properties of the control filter's four private sets do once their caller is found. The
// filter's automation table wraps each in the ControlHandler that finds the caller with what the property
// needs.
#pragma once

#include "control/ControlCaller.h"

// A handler declared here returns an NTSTATUS, so it can refuse a request. It gets the IRP, the
// request header and the value buffer. Both pointers are untyped beyond the header: a property
// whose request goes on past KSIDENTIFIER, or whose value is a record, has to cast to its own
// type. Neither parameter carries a length. Changing the parameter list here changes every
// CONTROL_WORK declaration, so the definitions must follow.
#define CONTROL_WORK(name) NTSTATUS name(Caller& caller, PIRP irp, PKSIDENTIFIER request, PVOID data)
// A handler of this form only computes a ULONG from the caller. It has no status to return and
// sees neither the IRP nor the buffers, so a property that can fail or needs more input belongs
// under CONTROL_WORK.
#define CONTROL_VALUE(name) ULONG name(Caller& caller)

// DevicePropertySet.
CONTROL_WORK(GetDeviceInfo);
CONTROL_WORK(GetVersion);
CONTROL_WORK(SetClientMode);
CONTROL_VALUE(GetSampleRate);
CONTROL_WORK(SetSampleRate);
CONTROL_VALUE(GetBufferSize);
CONTROL_WORK(SetBufferSize);
CONTROL_WORK(SetRemovalEvent);
CONTROL_WORK(SetReleaseRemovalEvent);
CONTROL_VALUE(GetStreamingState);
CONTROL_VALUE(GetClockLockState);
CONTROL_WORK(SetMonitorSetting);
CONTROL_WORK(GetClockSource);
CONTROL_WORK(SetClockSource);
CONTROL_WORK(GetClockSourceEntry);
CONTROL_WORK(GetSampleRateState);
CONTROL_WORK(GetSampleRateEntry);
CONTROL_WORK(SetModelCommand);
CONTROL_VALUE(GetModelFlagA);
CONTROL_VALUE(GetModelFlagB);
CONTROL_WORK(GetModelBlock);
CONTROL_VALUE(GetModelValue);
CONTROL_WORK(GetMatrixWindow);
CONTROL_WORK(SetMatrixWindow);
CONTROL_WORK(GetMeterTableA);
CONTROL_WORK(GetMeterTableB);
CONTROL_VALUE(GetEngineSwitch);
CONTROL_WORK(SetEngineSwitch);

// AsioStreamPropertySet.
CONTROL_WORK(GetClockSources);
CONTROL_WORK(SetClockSources);
CONTROL_VALUE(GetRunning);
CONTROL_WORK(UnsupportedRequest);
CONTROL_WORK(SetInputBuffers);
CONTROL_WORK(SetOutputBuffers);
CONTROL_WORK(SetBufferEvents);
CONTROL_WORK(SetReleaseBufferEvents);
CONTROL_WORK(SetReleaseInputBuffers);
CONTROL_WORK(SetReleaseOutputBuffers);
CONTROL_WORK(SetBufferDone);
CONTROL_WORK(SetStart);
CONTROL_WORK(SetStop);
CONTROL_VALUE(GetStatusFlags);
CONTROL_WORK(GetWaitEvent);
CONTROL_WORK(SetCompleteWait);
CONTROL_WORK(GetSamplePosition);
CONTROL_WORK(GetInputChannelInfo);
CONTROL_WORK(GetOutputChannelInfo);
CONTROL_WORK(SetCheckSampleRate);
CONTROL_WORK(GetLatencies);
CONTROL_WORK(GetBufferSizeRange);

// UsbRequestPropertySet.
CONTROL_WORK(GetClassRequest);
CONTROL_WORK(SetClassRequest);

// MidiPortPropertySet.
CONTROL_VALUE(GetInputPortCount);
CONTROL_VALUE(GetOutputPortCount);
CONTROL_WORK(SetDataEvent);
CONTROL_WORK(SetReleaseDataEvent);
CONTROL_WORK(SetOpenInputPort);
CONTROL_WORK(SetOpenOutputPort);
CONTROL_WORK(SetCloseInputPort);
CONTROL_WORK(SetCloseOutputPort);
CONTROL_WORK(SetCloseAllPorts);
CONTROL_VALUE(GetOpenPortsHigh);
CONTROL_VALUE(GetOpenPortsLow);
CONTROL_VALUE(GetPendingPorts);
// MidiReadRequest begins with a KSPROPERTY, so a read's port, buffer and length travel in the
// request itself.
CONTROL_WORK(GetRead);
// MidiWriteRecord has no KSPROPERTY in front.
CONTROL_WORK(SetWrite);
CONTROL_WORK(GetInputPortName);
CONTROL_WORK(GetOutputPortName);

#undef CONTROL_WORK
#undef CONTROL_VALUE
