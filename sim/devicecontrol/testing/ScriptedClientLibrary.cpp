/*
 * Plays the device-control client library from a script: the ZDCI_ exports look up their answers
 * by export name, and the Scripted_ functions let the test fill in and query that script. Both
 * sides share one Script behind one mutex. Called and Listed take that mutex themselves, so an
 * export calls them first and locks afterwards for whatever else it records. ZDCI_ConnectDevice
 * stores the callback, context and device that Scripted_Deliver later uses, until ZDCI_ReleaseAll
 * or Scripted_Reset drops the callback.
 */
#include "ScriptedClientLibrary.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace
{

using Callback = void (*)(void*, const Vosk::Variant*, const Vosk::Variant*);

struct Script
{
    // Not recursive: a thread that holds it must not call Called, Listed or an export, since each
    // of them locks it again.
    std::mutex lock;
    std::map<std::string, std::int32_t> answers;
    std::map<std::string, std::int32_t> calls;
    Vosk::Variant list;
    Vosk::Variant device;
    Callback callback = nullptr;
    void* context = nullptr;
    std::int32_t lastId = 0;
    bool deviceReady = false;
};

Script& TheScript()
{
    static Script script;
    return script;
}

// Looking the name up with operator[] creates a missing entry as 0, so the first call counts as 1
// and an unscripted export answers 0. The lock is released on return, which leaves the caller free
// to take it.
std::int32_t Called(const char* name)
{
    Script& script = TheScript();
    std::lock_guard guard(script.lock);
    ++script.calls[name];
    return script.answers[name];
}

// The list is handed over whatever the answer is, even a negative one. A null result is skipped,
// but the call still counts.
std::int32_t Listed(const char* name, Vosk::Variant* result)
{
    const std::int32_t answer = Called(name);
    Script& script = TheScript();
    std::lock_guard guard(script.lock);
    if (result != nullptr)
        result->Assign(script.list);
    return answer;
}

} // namespace

extern "C"
{

    std::int32_t ZDCI_FindDevices(const void*, std::int32_t, Vosk::Variant* result)
    {
        return Listed("ZDCI_FindDevices", result);
    }

    // Counted also per mode ("ZDCI_FindRemoteDevices:0" waits, ":1" scans), whose answer, when set, wins.
    std::int32_t ZDCI_FindRemoteDevices(const void*, std::int32_t, Vosk::Variant* result, std::int32_t mode)
    {
        const std::string modeName = "ZDCI_FindRemoteDevices:" + std::to_string(mode);
        const std::int32_t answer = Listed("ZDCI_FindRemoteDevices", result);
        Script& script = TheScript();
        std::lock_guard guard(script.lock);
        ++script.calls[modeName];
        // Uses find, not operator[], so that a scripted 0 differs from nothing scripted: with 3
        // set for the plain name and 0 for ":1", mode 1 answers 0 and mode 0 answers 3.
        const auto modeAnswer = script.answers.find(modeName);
        return modeAnswer != script.answers.end() ? modeAnswer->second : answer;
    }

    std::int32_t ZDCI_ConnectDevice(const Vosk::Variant* device, Callback callback, void* context)
    {
        const std::int32_t answer = Called("ZDCI_ConnectDevice");
        Script& script = TheScript();
        std::lock_guard guard(script.lock);
        // Kept even when the scripted answer is a failure. A later connect replaces all three, so
        // results go to the last one only.
        script.device.Assign(*device);
        script.callback = callback;
        script.context = context;
        return answer;
    }

    std::int32_t ZDCI_RequestParamRanges(const Vosk::Variant*, const Vosk::Variant*)
    {
        return Called("ZDCI_RequestParamRanges");
    }

    std::int32_t ZDCI_RequestParamValues(const Vosk::Variant*, const Vosk::Variant*)
    {
        return Called("ZDCI_RequestParamValues");
    }

    // The result variant is not written, here or in the two value getters below, so whatever the
    // answer, the caller finds in it what it held before.
    std::int32_t ZDCI_GetParamRanges(const Vosk::Variant*, const Vosk::Variant*, Vosk::Variant*)
    {
        return Called("ZDCI_GetParamRanges");
    }

    std::int32_t ZDCI_GetParamValues(const Vosk::Variant*, const Vosk::Variant*, Vosk::Variant*)
    {
        return Called("ZDCI_GetParamValues");
    }

    std::int32_t ZDCI_GetParamValue(const Vosk::Variant*, const Vosk::ParamDescriptor* descriptor,
                                    Vosk::Variant*)
    {
        const std::int32_t answer = Called("ZDCI_GetParamValue");
        std::lock_guard guard(TheScript().lock);
        TheScript().lastId = descriptor->id;
        return answer;
    }

    std::int32_t ZDCI_SetParamValue(const Vosk::Variant*, const Vosk::ParamDescriptor* descriptor,
                                    const Vosk::Variant*)
    {
        const std::int32_t answer = Called("ZDCI_SetParamValue");
        std::lock_guard guard(TheScript().lock);
        TheScript().lastId = descriptor->id;
        return answer;
    }

    std::int32_t ZDCI_SetParamValues(const Vosk::Variant*, const Vosk::Variant*)
    {
        return Called("ZDCI_SetParamValues");
    }

    std::int32_t ZDCI_DisconnectDevice(const Vosk::Variant*)
    {
        return Called("ZDCI_DisconnectDevice");
    }

    std::int32_t ZDCI_IsDeviceConnected(const Vosk::Variant*)
    {
        return Called("ZDCI_IsDeviceConnected");
    }

    // A zeroed block whose ready byte (252) is the scripted readiness.
    std::int32_t ZDCI_GetDeviceInfo(const Vosk::Variant*, std::uint8_t* block)
    {
        const std::int32_t answer = Called("ZDCI_GetDeviceInfo");
        std::lock_guard guard(TheScript().lock);
        // Clears 256 bytes, so the caller's block must be at least that long.
        std::memset(block, 0, 256);
        block[252] = TheScript().deviceReady ? 1 : 0;
        return answer;
    }

    // Drops only the callback, after which Scripted_Deliver answers false; the context, device,
    // answers and counts stay. ZDCI_DisconnectDevice leaves the callback in place, so results can
    // still be delivered after a disconnect.
    void ZDCI_ReleaseAll()
    {
        Called("ZDCI_ReleaseAll");
        std::lock_guard guard(TheScript().lock);
        TheScript().callback = nullptr;
    }

    void Scripted_Reset()
    {
        Script& script = TheScript();
        std::lock_guard guard(script.lock);
        script.answers.clear();
        script.calls.clear();
        script.list.Clear();
        script.device.Clear();
        script.callback = nullptr;
        script.context = nullptr;
        script.lastId = 0;
        script.deviceReady = false;
    }

    // The name is not checked against the exports: a misspelt one is stored, and the intended
    // export goes on answering as before.
    void Scripted_SetAnswer(const char* exportName, std::int32_t answer)
    {
        std::lock_guard guard(TheScript().lock);
        TheScript().answers[exportName] = answer;
    }

    std::int32_t Scripted_Calls(const char* exportName)
    {
        std::lock_guard guard(TheScript().lock);
        auto it = TheScript().calls.find(exportName);
        return it == TheScript().calls.end() ? 0 : it->second;
    }

    void Scripted_SetList(const Vosk::Variant* list)
    {
        std::lock_guard guard(TheScript().lock);
        TheScript().list.Assign(*list);
    }

    bool Scripted_Deliver(const Vosk::Variant* values)
    {
        Callback callback = nullptr;
        void* context = nullptr;
        Vosk::Variant device;
        {
            // Copy under the lock, call after it is released: the callback may call an export,
            // which would block on the mutex this thread still held.
            std::lock_guard guard(TheScript().lock);
            callback = TheScript().callback;
            context = TheScript().context;
            device.Assign(TheScript().device);
        }
        if (callback == nullptr)
            return false;
        callback(context, &device, values);
        return true;
    }

    void Scripted_SetDeviceReady(bool ready)
    {
        std::lock_guard guard(TheScript().lock);
        TheScript().deviceReady = ready;
    }

    std::int32_t Scripted_LastId()
    {
        std::lock_guard guard(TheScript().lock);
        return TheScript().lastId;
    }

} // extern "C"
