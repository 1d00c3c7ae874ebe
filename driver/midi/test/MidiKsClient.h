// What the MIDI tests' user-mode clients do with the MIDI filter: find it, connect and run its pins,
// and build KSMUSICFORMAT frames. User mode only.
#pragma once

#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include <KsClient.h>

#include <string>
#include <vector>

namespace midi_client
{

using Bytes = std::vector<unsigned char>;

enum MidiPin : ULONG
{
    PinMidiRender = 0,
    PinDirectMusicRender = 1,
    PinCapture = 4,
};

// The reference string of the product's MIDI port, which names its MIDI filter's interface.
constexpr wchar_t MidiFilterReference[] = L"\\CORVIDTESSEL";

// The device path of the MIDI filter among the audio-category interfaces.
inline std::wstring FilterPath()
{
    const std::wstring reference = MidiFilterReference;
    for (const std::wstring& path : kstest::InterfacePaths(KSCATEGORY_AUDIO))
    {
        if (path.size() >= reference.size() &&
            path.compare(path.size() - reference.size(), reference.size(), reference) == 0)
        {
            return path;
        }
    }
    return {};
}

inline HANDLE CreatePin(HANDLE filter, ULONG pinId, const GUID& subFormat)
{
    return kstest::CreatePin(filter, pinId, KSDATAFORMAT_TYPE_MUSIC, subFormat);
}

using kstest::SetState;

// A pin connected and running, or null.
inline HANDLE RunningPin(HANDLE filter, ULONG pinId, const GUID& subFormat)
{
    HANDLE pin = CreatePin(filter, pinId, subFormat);
    if (pin != nullptr && SetState(pin, KSSTATE_RUN) != ERROR_SUCCESS)
    {
        CloseHandle(pin);
        pin = nullptr;
    }
    return pin;
}

// A KSMUSICFORMAT event: header, bytes, padding to 4.
inline void AppendMusicEvent(Bytes* frame, ULONG deltaMs, const Bytes& bytes)
{
    const KSMUSICFORMAT header = {deltaMs, static_cast<ULONG>(bytes.size())};
    const auto* raw = reinterpret_cast<const unsigned char*>(&header);
    frame->insert(frame->end(), raw, raw + sizeof(header));
    frame->insert(frame->end(), bytes.begin(), bytes.end());
    while (frame->size() % 4 != 0)
        frame->push_back(0);
}

} // namespace midi_client
