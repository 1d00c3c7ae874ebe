// LDeviceCommunicationInterface: the control panel's one door to the device. It finds the device-control
// client library through the driver's settings key, owns the client wrapper, remembers the connected device,
// answers a few pseudo parameters itself, refuses the ASIO driver's parameters, and turns the library's
// results, which arrive on a thread of the library, into calls of its receiver on a worker thread of its own.
//
// Locks: the call lock guards the stored device identity (and the local echo's delivery); the queue lock
// guards the result queue; the delivery lock is held by the worker for a whole drain. No lock is held while
// the library works.
#pragma once

#include "DeviceCommunicationReceiver.h"
#include "DeviceControlClientInterface.h"

#include <foundation/Array.h>
#include <foundation/Event.h>
#include <foundation/Holders.h>
#include <foundation/Mutex.h>
#include <foundation/ParamRecords.h>
#include <foundation/RCPtr.h>
#include <foundation/RCPtrQueue.h>
#include <foundation/RefCountedObject.h>
#include <foundation/Thread.h>
#include <foundation/Threaders.h>
#include <foundation/VoskResult.h>

#include <atomic>
#include <cstdint>
#include <memory>

// Negative parameter ids that are not device parameters.
inline constexpr std::int32_t PseudoParamConnected = -2;      // Bool: the device is connected
inline constexpr std::int32_t PseudoParamLocalEcho = -4;      // set: echoed straight back to the receiver
inline constexpr std::int32_t PseudoParamDeviceProperty = -8; // narrow string, through the library
inline constexpr std::int32_t PseudoParamMakerName = -9;
inline constexpr std::int32_t PseudoParamProductName = -10;
inline constexpr std::int32_t AsioMonitorParamFirst = -242; // -242 to -240 belong to the ASIO driver
inline constexpr std::int32_t AsioMonitorParamLast = -240;
inline constexpr std::int32_t LatencyParam = -244; // 8 bytes: input, then output latency (32 bits each)

// ConnectDevice's stored device is not connected (GetConnectedDevice).
inline constexpr std::int32_t DeviceNotConnected = -3;
// Operations that need the client answer this before Initialize.
inline constexpr std::int32_t NoClient = -1;

using ResultQueueItem = Vosk::LWrapper<Vosk::ParamValues, Vosk::LRefCountedObject>;

class LDeviceCommunicationThreadWorker : public Vosk::LThreadWorker
{
public:
    // Drains the interface's result queue into its receiver.
    std::int32_t Run(Vosk::ConstRCPtr<Vosk::LRefCountedObject>& argument) override;
};

class LDeviceCommunicationInterface : public virtual Vosk::LRefCountedObject
{
public:
    static Vosk::RCPtr<LDeviceCommunicationInterface> Create();

    // 1 when the client exists already, 0 after creating it (also when the library did not load), E_FAIL
    // when the client object cannot be made.
    virtual Vosk::VOSKRESULT Initialize();
    // The connected flag of the local answers.
    virtual bool IsLocallyConnected();
    // Hands [[Int64 value, Bool connected], -4, empty] to the receiver on the calling thread; answers the
    // connected flag, false without a receiver.
    virtual bool EchoLocalValue(std::int64_t value);
    // Returns once no other thread is copying or replacing the stored device.
    virtual void WaitForPendingCall();
    virtual void OnReceiverAttached();
    // 0 with one entry per device found (the array cleared first), E_FAIL when the library fails.
    virtual std::int32_t FindDevices(const Vosk::Array<GUID>& ids, Vosk::Array<Vosk::Variant>& devices);
    // Lists the remote devices every 250 ms until the list differs from the one passed in (0) or the timeout
    // has passed (1); the array holds the last list. E_FAIL when the library fails.
    virtual std::int32_t WaitForRemoteDeviceChange(const Vosk::Array<GUID>& ids,
                                                   Vosk::Array<Vosk::Variant>& devices,
                                                   std::int32_t timeoutMilliseconds);
    // One scan; the library's answer unchanged (1: scan again).
    virtual std::int32_t ScanRemoteDevices(const Vosk::Array<GUID>& ids, Vosk::Array<Vosk::Variant>& devices);
    virtual std::int32_t ConnectDevice(const Vosk::Variant& device);
    virtual std::int32_t RequestParamRanges(const Vosk::ParamRanges& ranges);
    virtual std::int32_t RequestParamValues(const Vosk::ParamDescriptors& descriptors);
    virtual std::int32_t RequestParamValue(const Vosk::ParamDescriptor& descriptor);
    virtual std::int32_t GetParamRanges(const Vosk::ParamRanges& ranges, Vosk::ParamValues& values);
    virtual std::int32_t GetParamValues(const Vosk::ParamDescriptors& descriptors, Vosk::ParamValues& values);
    virtual std::int32_t GetParamValue(const Vosk::ParamDescriptor& descriptor, Vosk::Variant& value);
    virtual std::int32_t SetParamValue(const Vosk::ParamDescriptor& descriptor, const Vosk::Variant& value);
    virtual std::int32_t SetParamValues(const Vosk::ParamValues& values);
    virtual bool IsDeviceConnected();
    // The stored device copied out: 0 while it is connected, else DeviceNotConnected.
    virtual std::int32_t GetConnectedDevice(Vosk::Variant& device);
    // Disconnects the stored device; the stored copy stays.
    virtual std::int32_t DisconnectDevice();
    // For the given identity, not the stored one.
    virtual std::int32_t GetDeviceInfo(const Vosk::Variant& device, std::uint8_t* block);
    virtual std::int32_t GetDeviceProperty(Vosk::Variant& value);
    virtual std::int32_t SetDeviceProperty(const Vosk::Variant& value);
    virtual std::int32_t GetDeviceIndex(std::int32_t& index);

    // Releases the threader (it holds this interface as its worker's argument) and gives back the internal
    // reference counted for it.
    Vosk::VOSKRESULT ReleaseInternalReferences() override;

    void SetReceiver(DeviceCommunicationReceiver* receiver);
    // Switching off returns only after a delivery in progress has ended.
    void SetDeliveryEnabled(bool enabled);
    // The library's callback: queues a copy of the results and wakes the worker.
    static void OnDeviceResults(void* context, const Vosk::Variant* device, const Vosk::Variant* results);

protected:
    LDeviceCommunicationInterface();
    ~LDeviceCommunicationInterface() override;

private:
    friend class LDeviceCommunicationThreadWorker;

    struct Record;

    // The stored device, copied under the call lock.
    Vosk::Variant StoredDevice() const;
    void DeliverQueuedResults();

    std::unique_ptr<Record> m_record;
};
