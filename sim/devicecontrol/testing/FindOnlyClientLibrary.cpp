// A device-control client library that has only ZDCI_FindDevices: it answers 7 with one device "only" and
// counts its calls, so that tests see which calls reach it.
#include <foundation/Variant.h>

#include <atomic>
#include <cstdint>

namespace
{
std::atomic<std::int32_t> g_findCalls{0};
} // namespace

extern "C"
{

    std::int32_t ZDCI_FindDevices(const void*, std::int32_t, Vosk::Variant* result)
    {
        ++g_findCalls;
        Vosk::Variant device;
        device.SetNarrowString("only");
        result->SetList(&device, 1);
        return 7;
    }

    std::int32_t FindOnly_FindCalls()
    {
        return g_findCalls.load();
    }

} // extern "C"
