// What the kernel-streaming tests and their test minidriver share: identifiers and property ids.
#pragma once

#include <ks.h>

// The filter's reference GUID, which is also its reference string.
inline constexpr GUID kTestFilterReference = {
    0x5B0E2D61, 0x7C1A, 0x4E39, {0x9A, 0x41, 0x0C, 0x6E, 0x2F, 0x8B, 0x11, 0xD3}};
// The filter's own interface class (its second class is KSCATEGORY_TOPOLOGY).
inline constexpr GUID kTestCategory = {
    0x5B0E2D62, 0x7C1A, 0x4E39, {0x9A, 0x41, 0x0C, 0x6E, 0x2F, 0x8B, 0x11, 0xD3}};
inline constexpr GUID kTestPropertySet = {
    0x5B0E2D63, 0x7C1A, 0x4E39, {0x9A, 0x41, 0x0C, 0x6E, 0x2F, 0x8B, 0x11, 0xD3}};
inline constexpr GUID kTestEventSet = {
    0x5B0E2D64, 0x7C1A, 0x4E39, {0x9A, 0x41, 0x0C, 0x6E, 0x2F, 0x8B, 0x11, 0xD3}};

// The property set of the filter's one node: id 0 answers 100 plus the node id of the request.
inline constexpr GUID kTestNodePropertySet = {
    0x5B0E2D65, 0x7C1A, 0x4E39, {0x9A, 0x41, 0x0C, 0x6E, 0x2F, 0x8B, 0x11, 0xD3}};

enum TestProperty : ULONG
{
    TestPropertyValue = 0,          // GET, SET: a ULONG kept by the device
    TestPropertyIs32Bit = 1,        // GET: 1 when the request came from a 32-bit process
    TestPropertyHold = 2,           // GET: held until TestPropertyRelease; answers the released ULONG
    TestPropertyRelease = 3,        // SET ULONG: completes the oldest held request with that value
    TestPropertyRaise = 4,          // SET: raises the test event at DISPATCH_LEVEL on the filter
    TestPropertyCompleteFrames = 5, // SET: deletes the render pin's clones, completing their frames
    TestPropertyReceived = 6,       // GET 8 bytes: bytes the render pin took, and their sum
    TestPropertyInterfaces = 7,     // SET ULONG: enables (1) or disables (0) the filter factory's interfaces
    TestPropertyLeak = 8,           // SET ULONG: allocates that many bytes of pool tagged "Leak", never freed
};

// Pin 0 takes data in (written by the client), pin 1 gives data out (read by the client).
enum TestPin : ULONG
{
    TestPinRender = 0,
    TestPinCapture = 1,
};

// The test program records what the driver reports, in order.
extern "C" void KsTestDriverLog(const char* event);
