// The wave filter's format rules: reading a client's wave format out of its connection format,
// judging proposed and set formats, and answering data intersection. The callers (the filter's and
// pins' dispatch) gather the device facts these decisions need; nothing here touches the device.
#pragma once

#include "KsMediaHeaders.h"

constexpr USHORT WaveFormatTagPcm = 0x0001;
constexpr USHORT WaveFormatTagAc3Spdif = 0x0092;
constexpr USHORT WaveFormatTagWmaProSpdif = 0x0164;
constexpr USHORT WaveFormatTagExtensible = 0xFFFE;

// Subformats of compressed audio carried over S/PDIF: AC-3 and WMA Pro, the wave-format GUIDs of their format
// tags (DEFINE_WAVEFORMATEX_GUID's layout, braced).
inline constexpr GUID WaveSubtypeAc3Spdif = {
    WAVE_FORMAT_DOLBY_AC3_SPDIF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WaveSubtypeWmaProSpdif = {
    WAVE_FORMAT_WMASPDIF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Extra bytes an extensible format carries after its WAVEFORMATEX.
constexpr USHORT WaveFormatExtensibleExtra = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);

// Connection formats shorter than this carry no wave format.
constexpr ULONG WaveFormatMinimumConnectionBytes = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);

// Size of the answer of data intersection.
constexpr ULONG WaveIntersectionBytes = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
constexpr ULONG WaveIntersectionDirectSoundBytes =
    offsetof(KSDATAFORMAT_DSOUND, BufferDesc.WaveFormatEx) + sizeof(WAVEFORMATEXTENSIBLE);

// Copies the wave format out of a connection format of availableBytes bytes (the smaller of its
// FormatSize and the buffer that holds it): 64 bytes in for the WAVEFORMATEX specifier, 72 for the
// DirectSound one. PCM and the two S/PDIF tags copy 18 bytes, the extensible tag 40; the copy goes
// into a zeroed record. False when the specifier or tag is another one or the format is too short
// to hold what is copied.
bool CopyConnectionWaveFormat(const KSDATAFORMAT* format, ULONG availableBytes, WAVEFORMATEXTENSIBLE* wave);

// The shape every wave format must have before its numbers are used: at least one channel, 16- or
// 32-bit containers, a block of exactly one container per channel, and for the extensible form
// valid bits equal to the container or 24 in a 32-bit container.
bool IsWaveFormatWellFormed(const WAVEFORMATEXTENSIBLE& wave);

// What a proposed format is checked against.
struct WaveProposeFacts
{
    ULONG MaximumChannels; // the pin's
    const ULONG* Rates;    // the rates the pin accepts now
    ULONG RateCount;
    bool CompressedPinAllowed; // the request names no pin, or names pin 1 taking data in
    bool DeviceIdle;           // no ASIO client runs and no stream is active
};

// KSPROPERTY_PIN_PROPOSEDATAFORMAT on a wave filter: STATUS_SUCCESS or STATUS_NO_MATCH.
NTSTATUS CheckProposedWaveFormat(const KSDATAFORMAT* format, ULONG bufferBytes,
                                 const WaveProposeFacts& facts);

// What a format set on a pin is checked against.
struct WaveSetFormatFacts
{
    bool IsCapture;
    bool DeviceIdle;    // no ASIO client runs and no stream is active
    const ULONG* Rates; // the rates the device accepts for this change
    ULONG RateCount;
};

// The format checks of a pin's SetDataFormat against the range kernel streaming matched: the format
// family, the range's bit and rate limits, the PCM and compressed shapes and the rate.
// STATUS_SUCCESS (the copied format in *wave) or STATUS_NO_MATCH.
NTSTATUS CheckWaveDataFormat(const KSDATAFORMAT* format, ULONG bufferBytes, const KSDATARANGE_AUDIO& range,
                             const WaveSetFormatFacts& facts, WAVEFORMATEXTENSIBLE* wave);

// What data intersection needs of the device.
struct WaveIntersectFacts
{
    bool Busy; // the rate in effect cannot change
    ULONG RateInEffect;
    const ULONG* SupportedRates;
    ULONG SupportedRateCount;
};

// Data intersection of a caller's range with the pin's matching range into data (bufferSize bytes;
// 0 asks for the size). The answer's size goes to *dataSize. With no device (facts null) only the
// specifier-none case can succeed.
NTSTATUS IntersectWaveRange(const KSDATARANGE* callerRange, const KSDATARANGE_AUDIO& pinRange,
                            ULONG bufferSize, void* data, ULONG* dataSize, const WaveIntersectFacts* facts);

bool IsRateListed(const ULONG* rates, ULONG count, ULONG rate);
