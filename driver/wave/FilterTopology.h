// The device's filter topology: one wave filter factory per audio endpoint of the configuration in
// effect, created, named and enabled after Start and brought in line after every new configuration, one
// MIDI filter factory per public MIDI port pair, and the MMDevices format sync after a rate change.
#pragma once

#include <wdm.h>

#include <ks.h>

#include "model/DeviceConfig.h"
#include "wave/EndpointTopology.h"

class DeviceContext;
struct WaveFilterFactoryRecord;

// Start's step: the wave topology, then the MIDI factories. Success.
NTSTATUS UpdateFilterTopology(DeviceContext* context);
// Builds the wave topology from the router's configuration. Above PASSIVE_LEVEL it queues itself on the
// delayed work queue (holding a remove-lock acquisition) and runs only while the device is started.
void BuildFilterTopology(DeviceContext* context);

// Re-enables the disabled wave factory of a matching endpoint or creates a new one.
void EnableFilterFactories(DeviceContext* context, const EndpointDescriptor& endpoint);
// Disables every enabled wave factory.
void DisableFilterFactories(DeviceContext* context);
// Creates, names and enables the wave factory of an endpoint; null for an endpoint without channels or
// when the factory cannot be made.
WaveFilterFactoryRecord* CreateWaveFilterFactory(DeviceContext* context, const EndpointDescriptor& endpoint);
// The record of a wave factory of the device; null for its other factories.
WaveFilterFactoryRecord* WaveFactoryRecord(PKSFILTERFACTORY factory);

// Rewrites the stored default formats of this device's Windows endpoints for the new rate. Above
// PASSIVE_LEVEL it queues itself (success); STATUS_UNSUCCESSFUL without a hardware ID.
NTSTATUS SyncEndpointFormats(DeviceContext* context, ULONG rate);

// The MIDI filters of a configuration: each public output port (id >= 0) with the first input port of the
// same id (kind 2) or alone (kind 1), then each public input port that no output port shares (kind 0).
// report is called once per filter with the port indexes (-1 for a missing side).
using MidiPairReport = void (*)(PVOID context, ULONG kind, LONG inputIndex, LONG outputIndex);
void PairMidiPorts(const MidiConfigRecord& record, MidiPairReport report, PVOID context);
