// The device side of the simulated USB bus: what a USB device offers the bus, and nothing about any product.
// The bus drives a device through this interface only; the device answers as its hardware would.
#pragma once

#include <usb.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tessel::usb
{

enum class UsbSpeed
{
    Full, // 1 ms frames, one packet per frame
    High, // 1 ms frames of 8 microframes, one packet per microframe
};

// The 8-byte SETUP packet of a control transfer.
struct SetupPacket
{
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;

    bool DeviceToHost() const { return (bmRequestType & 0x80) != 0; }
    uint8_t Type() const { return (bmRequestType >> 5) & 3; }  // 0 standard, 1 class, 2 vendor
    uint8_t Recipient() const { return bmRequestType & 0x1F; } // 0 device, 1 interface, 2 endpoint
};

// Standard requests and request-type values the bus and devices share.
inline constexpr uint8_t kRequestTypeStandard = 0;
inline constexpr uint8_t kRequestTypeClass = 1;
inline constexpr uint8_t kRecipientDevice = 0;
inline constexpr uint8_t kRecipientInterface = 1;
inline constexpr uint8_t kRecipientEndpoint = 2;
inline constexpr uint8_t kRequestClearFeature = 0x01;
inline constexpr uint8_t kRequestGetDescriptor = 0x06;
inline constexpr uint8_t kRequestGetConfiguration = 0x08;
inline constexpr uint8_t kRequestSetConfiguration = 0x09;
inline constexpr uint8_t kRequestGetInterface = 0x0A;
inline constexpr uint8_t kRequestSetInterface = 0x0B;
inline constexpr uint16_t kFeatureEndpointHalt = 0;

// How a device ends a control transfer or a bulk transaction.
enum class Handshake
{
    Ack,        // completed; Length bytes moved in the data stage
    Nak,        // not ready: the host retries in a later frame (bulk only)
    Stall,      // refused
    NoResponse, // the device never answers; the transfer stays pending until the host cancels it
};

struct TransferResult
{
    Handshake handshake;
    size_t length;

    static TransferResult Ack(size_t n) { return {Handshake::Ack, n}; }
    static TransferResult Nak() { return {Handshake::Nak, 0}; }
    static TransferResult Stall() { return {Handshake::Stall, 0}; }
    static TransferResult NoResponse() { return {Handshake::NoResponse, 0}; }
};

// One isochronous IN packet as the host controller saw it: the bytes the device sent, or an error status.
struct IsochInResult
{
    size_t length;
    USBD_STATUS status;
};

// Bus time handed to a device is counted in microframes since the bus started (125 us each; at full speed a
// packet is only exchanged at the first microframe of a frame, that is at multiples of 8).
using Microframe = uint64_t;

class UsbDevice
{
public:
    virtual ~UsbDevice() = default;

    virtual UsbSpeed Speed() const = 0;

    // The port was reset (enumeration, port cycle): the device returns to its default, unconfigured state.
    virtual void BusReset() = 0;

    // A control transfer on the default pipe. For device-to-host requests the device writes at most
    // setup.wLength bytes into data; for host-to-device requests data holds the host's bytes.
    virtual TransferResult Control(const SetupPacket& setup, std::span<uint8_t> data) = 0;

    // Isochronous service, called when the (micro)frame of a packet is on the wire.
    virtual IsochInResult IsochIn(uint8_t endpointAddress, Microframe when, std::span<uint8_t> packet) = 0;
    virtual void IsochOut(uint8_t endpointAddress, Microframe when, std::span<const uint8_t> packet) = 0;

    // Bulk and interrupt transactions: one transfer's worth of data at a time.
    virtual TransferResult BulkIn(uint8_t endpointAddress, Microframe when, std::span<uint8_t> buffer) = 0;
    virtual TransferResult BulkOut(uint8_t endpointAddress, Microframe when,
                                   std::span<const uint8_t> data) = 0;
};

} // namespace tessel::usb
