// The host's side of the ASIO client channel, as a test plays it: two input and two output channels of two
// halves in memory the test chooses, mapped into the driver through the control filter in the caller's own
// record layout, with the two half events, and buffer switches that play a counter and keep the input.
#pragma once

#include "testing/ControlTestClient.h"

#include <cstdint>
#include <vector>

namespace tessel::control_test
{

class AsioTestHost
{
public:
    // `memory` holds 8 * frames samples: the inputs' halves, then the outputs'.
    AsioTestHost(Client& client, LONG* memory, ULONG frames);
    ~AsioTestHost();
    AsioTestHost(const AsioTestHost&) = delete;
    AsioTestHost& operator=(const AsioTestHost&) = delete;

    // Frame n of channel c of the played signal: a counter in the upper 24 bits, which the device's 24-bit
    // samples carry through unchanged.
    static LONG Played(uint64_t frame, ULONG channel);

    // The buffer tables, in a 32-bit caller's layout (32-bit addresses) or a 64-bit one's: the Win32 error.
    DWORD Map(bool caller32);
    // The events as a 16-byte record: 64-bit handles, or a 32-bit caller's two handles at 0 and 4.
    DWORD SetEvents(bool caller32);

    // One buffer switch: waits for the driver to signal the half it moved to, then processes the other
    // half (keeps its input, plays the next output into it) and reports it done. False on a time-out.
    bool Switch();
    // Whether the captured input carries the played counter, continuously, for at least frames frames.
    bool HeardPlayedSignal(uint64_t frames) const;

    int Switches() const { return m_switches; }
    ULONG StatusFlags() const { return m_statusFlags; }
    HANDLE Event(ULONG half) const { return m_events[half]; }

private:
    template <class Table> DWORD MapAs();

    Client& m_client;
    ULONG m_frames;
    LONG* m_inputs[2][2];
    LONG* m_outputs[2][2];
    HANDLE m_events[2];
    std::vector<LONG> m_captured;
    uint64_t m_played = 0;
    int m_switches = 0;
    ULONG m_statusFlags = 0;
};

} // namespace tessel::control_test
