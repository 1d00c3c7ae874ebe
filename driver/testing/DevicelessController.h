// The engine's controller where the engine and router run without a device (router and client-channel tests,
// the engine benchmark): never streaming, every rate taken, 400 guard frames, a 3-ms callback delay. It
// keeps the streaming requests the engine makes (0 stop, 1 start, 2 restart), from any thread.
#pragma once

#include "engine/EngineLinks.h"

#include <mutex>
#include <vector>

class DevicelessController final : public AudioEngineController
{
public:
    bool IsStreaming() override { return false; }
    VOID SetDeviceConfig(const DeviceConfigRecord&) override {}
    NTSTATUS SetSampleRate(ULONG, ULONG) override { return STATUS_SUCCESS; }
    VOID SetStreaming(ULONG code) override
    {
        std::lock_guard lock(m_mutex);
        m_codes.push_back(code);
    }
    ULONG GetFixedValue() override { return 400; }
    LONG GetCallbackDelay() override { return 3; }

    std::vector<ULONG> StreamingCodes() const
    {
        std::lock_guard lock(m_mutex);
        return m_codes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ULONG> m_codes;
};
