// The control exports of the scripted device-control client library ("ScriptedDeviceControl.dll"), which
// tests load in place of the real one: every ZDCI_ export answers what the test set for it and counts its
// calls; the results callback of the last connect is kept so that the test can deliver results through it
// from any thread.
#pragma once

#include <foundation/ParamRecords.h>

#include <cstdint>

inline constexpr char kScriptedLibraryFile[] = "ScriptedDeviceControl.dll";

extern "C"
{
    // Forgets answers, counts, lists and the callback.
    using ScriptedResetFunction = void (*)();
    // The answer of an export by its name ("ZDCI_IsDeviceConnected"); 0 until set.
    using ScriptedSetAnswerFunction = void (*)(const char* exportName, std::int32_t answer);
    using ScriptedCallsFunction = std::int32_t (*)(const char* exportName);
    // What ZDCI_FindDevices and ZDCI_FindRemoteDevices put into their result.
    using ScriptedSetListFunction = void (*)(const Vosk::Variant* list);
    // Calls the kept callback with the kept context and the values; false when nobody connected.
    using ScriptedDeliverFunction = bool (*)(const Vosk::Variant* values);
    // What ZDCI_GetDeviceInfo reports in the ready byte; false until set.
    using ScriptedSetDeviceReadyFunction = void (*)(bool ready);
    // The last descriptor id given to ZDCI_SetParamValue or ZDCI_GetParamValue.
    using ScriptedLastIdFunction = std::int32_t (*)();
}
