// For the tests of the value controls (slider, knob): a log of what they announce, and the pointer, keys and
// wheel of a skin test window (SkinPointer.h).
#pragma once

#include "app/RootWindow.h"
#include "controls/ControlParams.h"
#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Vosk::Testing
{

// Records each value notification as a line: "value 0.5 63.5", "capture 1", "key down", "key up" (with "-"
// when the key parameter is missing).
class ValueLog : public LNotificationClient
{
public:
    static RCPtr<ValueLog> Create() { return RCPtr<ValueLog>(new ValueLog()); }

    void Listen(const RCPtr<LControl>& control)
    {
        for (const wchar_t* name : {L"NID_VALUE_CHANGE", L"NID_VALUE_CHANGE_CAPTURE",
                                    L"NID_VALUE_CHANGE_KEY_DOWN", L"NID_VALUE_CHANGE_KEY_UP"})
        {
            Register(ConstRCPtr<LNotificationDistributor>(control.Get()), name, 0);
        }
    }
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                         const RCPtr<LNotification>& notification) override
    {
        const StringT<wchar_t, char> id(notification->GetID());
        const RCPtr<LRefCountedObject>& parameter = notification->GetParameter();
        char line[64];
        if (id.Equals(L"NID_VALUE_CHANGE"))
        {
            const RCPtr<LValueParam> value = RCPtr<LValueParam>::CastFrom(parameter);
            std::snprintf(line, sizeof line, "value %g %g", value->normalised, value->mapped);
        }
        else if (id.Equals(L"NID_VALUE_CHANGE_CAPTURE"))
        {
            const RCPtr<LHolder<bool>> capture = RCPtr<LHolder<bool>>::CastFrom(parameter);
            std::snprintf(line, sizeof line, "capture %d", *capture->Get() ? 1 : 0);
        }
        else
        {
            const bool down = id.Equals(L"NID_VALUE_CHANGE_KEY_DOWN");
            const bool keyed = RCPtr<LKeyParam>::CastFrom(parameter).Get() != nullptr;
            std::snprintf(line, sizeof line, "key %s%s", down ? "down" : "up", keyed ? "" : " -");
        }
        log.emplace_back(line);
        return 0;
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;

protected:
    ValueLog() = default;
};

} // namespace Vosk::Testing
