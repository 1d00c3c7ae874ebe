// The parameters a host passes to the driver's private future selectors Gd01, PT01 and PT08, in the host's
// natural alignment: the driver reads and fills them, a host that knows the selectors declares them so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::asio
{

// The parameter of Gd01: the monitor gain of one host input channel, in units of 1/8192.
struct MonitorGainRequest
{
    std::int32_t hostChannel;
    std::uint16_t rightGain;
    std::uint16_t leftGain;
};
static_assert(sizeof(MonitorGainRequest) == 8);

// The parameter of PT01 and its reply.
struct DeviceInfoRequest
{
    std::uint32_t first;
    void* buffer;
    std::uint32_t capacity;
    std::uint32_t result;
};
static_assert(sizeof(DeviceInfoRequest) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(offsetof(DeviceInfoRequest, result) == (sizeof(void*) == 8 ? 20 : 12));

struct DeviceInfoReplyRecord
{
    std::uint32_t word3;
    std::uint32_t word4;
    const char* name;
    const std::uint32_t* inputTags;
    const std::uint32_t* outputTags;
    std::uint32_t lastWord;
};
static_assert(sizeof(DeviceInfoReplyRecord) == (sizeof(void*) == 8 ? 40 : 24));

// The parameter of PT08: a channel's name into the host's buffer.
struct ChannelNameRequest
{
    std::int32_t channel;
    std::int32_t isInput;
    char* buffer;
    std::uint32_t capacity;
};
static_assert(sizeof(ChannelNameRequest) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(offsetof(ChannelNameRequest, capacity) == (sizeof(void*) == 8 ? 16 : 12));

} // namespace tessel::asio
