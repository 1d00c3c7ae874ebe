// The driver's pool tags, one list for every allocation. A tag is written as it reads in a pool dump:
// first character in the least significant byte.
#pragma once

#include <wdm.h>

constexpr ULONG MakePoolTag(const char (&text)[5])
{
    return static_cast<ULONG>(static_cast<UCHAR>(text[0])) |
           static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 |
           static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

constexpr ULONG TagObject = MakePoolTag("PcNw");          // objects and contexts
constexpr ULONG TagWorkContext = MakePoolTag("KoTu");     // work-item contexts, hardware-ID copies
constexpr ULONG TagTimerWork = MakePoolTag("PTwk");       // period-timer work items
constexpr ULONG TagRemoveLock = MakePoolTag("UToK");      // the remove lock
constexpr ULONG TagControllerWork = MakePoolTag("Queu");  // controller work contexts
constexpr ULONG TagPortSetting = MakePoolTag("Trpt");     // registry value queries
constexpr ULONG TagMidiStreams = MakePoolTag("AdPw");     // MIDI output stream table
constexpr ULONG TagDescriptor = MakePoolTag("RUSB");      // descriptor buffers
constexpr ULONG TagInterfaceList = MakePoolTag("Info");   // configuration interface list
constexpr ULONG TagUrb = MakePoolTag("Urb ");             // URBs
constexpr ULONG TagPipe = MakePoolTag("Pipe");            // pipes and empty strings
constexpr ULONG TagTransferData = MakePoolTag("Data");    // input transfer buffers
constexpr ULONG TagTransferObject = MakePoolTag("TrOb");  // isochronous and MIDI transfer objects
constexpr ULONG TagPlaybackRing = MakePoolTag("XiMw");    // the engine's playback ring
constexpr ULONG TagClientRing = MakePoolTag("ASCC");      // the overflow rings of client nodes
constexpr ULONG TagSysExBlock = MakePoolTag("BxSw");      // blocks of system-exclusive input
constexpr ULONG TagMidiCaptureWork = MakePoolTag("MiCq"); // MIDI capture delivery work items
constexpr ULONG TagMidiDescriptor = MakePoolTag("MFCx");  // MIDI filter pin descriptors
constexpr ULONG TagWaveDescriptor = MakePoolTag("AFCx");  // wave filter descriptors
constexpr ULONG TagWaveFormat = MakePoolTag("WFEX");      // saved wave formats
