// The property handlers of the control filter's four private sets (kernel streaming's PFNKSHANDLER:
// the IRP, the request record, the value buffer), gathered into the filter's automation table.
#pragma once

#include <wdm.h>
#include <ks.h>

#define CONTROL_HANDLER(name) NTSTATUS name(PIRP irp, PKSIDENTIFIER request, PVOID data)

// DevicePropertySet.
CONTROL_HANDLER(GetDeviceInfo);
CONTROL_HANDLER(GetVersion);
CONTROL_HANDLER(SetClientMode);
CONTROL_HANDLER(GetSampleRate);
CONTROL_HANDLER(SetSampleRate);
CONTROL_HANDLER(GetBufferSize);
CONTROL_HANDLER(SetBufferSize);
CONTROL_HANDLER(SetRemovalEvent);
CONTROL_HANDLER(SetReleaseRemovalEvent);
CONTROL_HANDLER(GetStreamingState);
CONTROL_HANDLER(GetClockLockState);
CONTROL_HANDLER(SetMonitorSetting);
CONTROL_HANDLER(GetClockSource);
CONTROL_HANDLER(SetClockSource);
CONTROL_HANDLER(GetClockSourceEntry);
CONTROL_HANDLER(GetSampleRateState);
CONTROL_HANDLER(GetSampleRateEntry);
CONTROL_HANDLER(SetModelCommand);
CONTROL_HANDLER(GetModelFlagA);
CONTROL_HANDLER(GetModelFlagB);
CONTROL_HANDLER(GetModelBlock);
CONTROL_HANDLER(GetModelValue);
CONTROL_HANDLER(GetMatrixWindow);
CONTROL_HANDLER(SetMatrixWindow);
CONTROL_HANDLER(GetMeterTableA);
CONTROL_HANDLER(GetMeterTableB);
CONTROL_HANDLER(GetEngineSwitch);
CONTROL_HANDLER(SetEngineSwitch);

// AsioStreamPropertySet.
CONTROL_HANDLER(GetClockSources);
CONTROL_HANDLER(SetClockSources);
CONTROL_HANDLER(GetRunning);
CONTROL_HANDLER(UnsupportedRequest);
CONTROL_HANDLER(SetInputBuffers);
CONTROL_HANDLER(SetOutputBuffers);
CONTROL_HANDLER(SetBufferEvents);
CONTROL_HANDLER(SetReleaseBufferEvents);
CONTROL_HANDLER(SetReleaseInputBuffers);
CONTROL_HANDLER(SetReleaseOutputBuffers);
CONTROL_HANDLER(SetBufferDone);
CONTROL_HANDLER(SetStart);
CONTROL_HANDLER(SetStop);
CONTROL_HANDLER(GetStatusFlags);
CONTROL_HANDLER(GetWaitEvent);
CONTROL_HANDLER(SetCompleteWait);
CONTROL_HANDLER(GetSamplePosition);
CONTROL_HANDLER(GetInputChannelInfo);
CONTROL_HANDLER(GetOutputChannelInfo);
CONTROL_HANDLER(SetCheckSampleRate);
CONTROL_HANDLER(GetLatencies);
CONTROL_HANDLER(GetBufferSizeRange);

// UsbRequestPropertySet.
CONTROL_HANDLER(GetClassRequest);
CONTROL_HANDLER(SetClassRequest);

// MidiPortPropertySet.
CONTROL_HANDLER(GetInputPortCount);
CONTROL_HANDLER(GetOutputPortCount);
CONTROL_HANDLER(SetDataEvent);
CONTROL_HANDLER(SetReleaseDataEvent);
CONTROL_HANDLER(SetOpenInputPort);
CONTROL_HANDLER(SetOpenOutputPort);
CONTROL_HANDLER(SetCloseInputPort);
CONTROL_HANDLER(SetCloseOutputPort);
CONTROL_HANDLER(SetCloseAllPorts);
CONTROL_HANDLER(GetOpenPortsHigh);
CONTROL_HANDLER(GetOpenPortsLow);
CONTROL_HANDLER(GetPendingPorts);
CONTROL_HANDLER(GetRead);
CONTROL_HANDLER(SetWrite);
CONTROL_HANDLER(GetInputPortName);
CONTROL_HANDLER(GetOutputPortName);

#undef CONTROL_HANDLER
