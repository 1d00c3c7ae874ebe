// Kernel-streaming media definitions: audio and MIDI categories, formats, ranges, node types and the audio
// and synthesizer property sets. Only what this package uses.
#pragma once

#include <ks.h>

// ---------------------------------------------------------------------------------------------------------
// Filter categories.

#define STATIC_KSCATEGORY_AUDIO 0x6994AD04L, 0x93EF, 0x11D0, 0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
KS_DEFINE_GUID(KSCATEGORY_AUDIO);
#define STATIC_KSCATEGORY_RENDER 0x65E8773DL, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
KS_DEFINE_GUID(KSCATEGORY_RENDER);
#define STATIC_KSCATEGORY_CAPTURE 0x65E8773EL, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
KS_DEFINE_GUID(KSCATEGORY_CAPTURE);
#define STATIC_KSCATEGORY_TOPOLOGY 0xDDA54A40L, 0x1E4C, 0x11D1, 0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00
KS_DEFINE_GUID(KSCATEGORY_TOPOLOGY);

// ---------------------------------------------------------------------------------------------------------
// Formats.

#define STATIC_KSDATAFORMAT_TYPE_AUDIO                                                                       \
    0x73647561L, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71
KS_DEFINE_GUID(KSDATAFORMAT_TYPE_AUDIO);
// The first field is the wave format tag, 1 for WAVE_FORMAT_PCM; the remaining fields are the same
// as in KSDATAFORMAT_TYPE_AUDIO.
#define STATIC_KSDATAFORMAT_SUBTYPE_PCM                                                                      \
    0x00000001L, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71
KS_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_PCM);
#define STATIC_KSDATAFORMAT_SUBTYPE_ANALOG                                                                   \
    0x6DBA3190L, 0x67BD, 0x11CF, 0xA0, 0xF7, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4
KS_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_ANALOG);
#define STATIC_KSDATAFORMAT_SPECIFIER_WAVEFORMATEX                                                           \
    0x05589F81L, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A
KS_DEFINE_GUID(KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
#define STATIC_KSDATAFORMAT_SPECIFIER_DSOUND                                                                 \
    0x518590A2L, 0xA184, 0x11D0, 0x85, 0x22, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3
KS_DEFINE_GUID(KSDATAFORMAT_SPECIFIER_DSOUND);

#define STATIC_KSDATAFORMAT_TYPE_MUSIC                                                                       \
    0xE725D360L, 0x62CC, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
KS_DEFINE_GUID(KSDATAFORMAT_TYPE_MUSIC);
#define STATIC_KSDATAFORMAT_SUBTYPE_MIDI                                                                     \
    0x1D262760L, 0xE957, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
KS_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_MIDI);
#define STATIC_KSDATAFORMAT_SUBTYPE_DIRECTMUSIC                                                              \
    0x1A82F8BCL, 0x3F8B, 0x11D2, 0xB7, 0x74, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1
KS_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
#define STATIC_KSDATAFORMAT_SUBTYPE_MIDI_BUS                                                                 \
    0x2CA15FA0L, 0x6CFE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
KS_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_MIDI_BUS);
#define STATIC_KSMUSIC_TECHNOLOGY_PORT                                                                       \
    0x86C92E60L, 0x62E8, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
KS_DEFINE_GUID(KSMUSIC_TECHNOLOGY_PORT);

#ifndef _WAVEFORMATEX_
#define _WAVEFORMATEX_
#pragma pack(push, 1)
// Packed to single bytes because the record is 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18 bytes long; default
// alignment would pad it to 20 and shift what follows it. The guard macro lets another header that
// uses the same one supply the type.
typedef struct tWAVEFORMATEX
{
    USHORT wFormatTag;
    USHORT nChannels;
    ULONG nSamplesPerSec;
    // For PCM this is nSamplesPerSec * nBlockAlign, as 48000 * 4 = 192000.
    ULONG nAvgBytesPerSec;
    // For PCM this is nChannels * wBitsPerSample / 8: two channels of 16 bits give 4 bytes.
    USHORT nBlockAlign;
    USHORT wBitsPerSample;
    // Bytes that follow this record, itself not counted: 22 for a WAVEFORMATEXTENSIBLE, which is
    // 40 - 18.
    USHORT cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX layout");
#endif

#ifndef _WAVEFORMATEXTENSIBLE_
#define _WAVEFORMATEXTENSIBLE_
#pragma pack(push, 1)
typedef struct
{
    WAVEFORMATEX Format;
    union
    {
        // For PCM, the bits that carry sound inside a container of wBitsPerSample, as 24 in 32; it
        // cannot exceed the container.
        USHORT wValidBitsPerSample;
        USHORT wSamplesPerBlock;
        USHORT wReserved;
    } Samples;
    // One bit for each speaker position; 0x3 is front left and front right.
    ULONG dwChannelMask;
    // Names the real encoding, since Format.wFormatTag says only WAVE_FORMAT_EXTENSIBLE here.
    GUID SubFormat;
} WAVEFORMATEXTENSIBLE, *PWAVEFORMATEXTENSIBLE;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE layout");
#endif

#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

typedef struct
{
    KSDATAFORMAT DataFormat;
    // Starts at byte 64 and ends at 82, yet sizeof gives 88 because KSDATAFORMAT is 8-byte
    // aligned. A length check against sizeof is stricter than the data needs.
    WAVEFORMATEX WaveFormatEx;
} KSDATAFORMAT_WAVEFORMATEX, *PKSDATAFORMAT_WAVEFORMATEX;

// The DirectSound form of an audio format: the buffer description follows the KSDATAFORMAT, and its
// wave format starts 72 bytes into the whole.
typedef struct
{
    // These two 4-byte fields move the wave format from byte 64, where KSDATAFORMAT_WAVEFORMATEX
    // has it, to 72; code must look at the specifier before it reads either place.
    ULONG Flags;
    ULONG Control;
    WAVEFORMATEX WaveFormatEx;
} KSDSOUND_BUFFERDESC, *PKSDSOUND_BUFFERDESC;

typedef struct
{
    KSDATAFORMAT DataFormat;
    KSDSOUND_BUFFERDESC BufferDesc;
} KSDATAFORMAT_DSOUND, *PKSDATAFORMAT_DSOUND;
static_assert(offsetof(KSDATAFORMAT_DSOUND, BufferDesc.WaveFormatEx) == 72, "KSDATAFORMAT_DSOUND layout");

typedef struct
{
    // First in the record, so a KSDATARANGE pointer to it is also the address of the whole; the
    // specifier and FormatSize tell which larger record it is.
    KSDATARANGE DataRange;
    ULONG MaximumChannels;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
} KSDATARANGE_AUDIO, *PKSDATARANGE_AUDIO;
// 64 + 5 * 4 = 84, rounded up to 88 by the 8-byte alignment of KSDATARANGE, so the last 4 bytes
// are padding.
static_assert(sizeof(KSDATARANGE_AUDIO) == 88, "KSDATARANGE_AUDIO layout");

typedef struct
{
    KSDATARANGE DataRange;
    GUID Technology;
    ULONG Channels;
    ULONG Notes;
    ULONG ChannelMask;
} KSDATARANGE_MUSIC, *PKSDATARANGE_MUSIC;
// 64 + 16 + 3 * 4 = 92, rounded up to 96 for the same reason as KSDATARANGE_AUDIO.
static_assert(sizeof(KSDATARANGE_MUSIC) == 96, "KSDATARANGE_MUSIC layout");

// The header of each event in a MIDI byte-stream frame; the bytes follow, padded to 4 bytes.
typedef struct
{
    ULONG TimeDeltaMs;
    // Leaves the padding out: a 3-byte message has ByteCount 3 but takes 8 + 4 = 12 bytes, so the
    // next header is found by rounding up to a multiple of 4.
    ULONG ByteCount;
} KSMUSICFORMAT, *PKSMUSICFORMAT;
static_assert(sizeof(KSMUSICFORMAT) == 8, "KSMUSICFORMAT layout");

// ---------------------------------------------------------------------------------------------------------
// Audio properties.

#define STATIC_KSPROPSETID_Audio 0x45FFAAA0L, 0x6E1B, 0x11D0, 0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00
KS_DEFINE_GUID(KSPROPSETID_Audio);
enum
{
    // Set by hand because no entries stand before it; without the number it would be 0 and
    // requests would no longer match.
    KSPROPERTY_AUDIO_POSITION = 5
};

typedef struct
{
    // Both offsets count bytes, not samples: with 4-byte blocks at 48000 Hz, one second is 192000.
    ULONGLONG PlayOffset;
    ULONGLONG WriteOffset;
} KSAUDIO_POSITION, *PKSAUDIO_POSITION;

// ---------------------------------------------------------------------------------------------------------
// Topology node types.

#define STATIC_KSNODETYPE_ADC 0x4D837FE0L, 0xC555, 0x11D0, 0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1
KS_DEFINE_GUID(KSNODETYPE_ADC);
#define STATIC_KSNODETYPE_DAC 0x507AE360L, 0xC554, 0x11D0, 0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1
KS_DEFINE_GUID(KSNODETYPE_DAC);
#define STATIC_KSNODETYPE_SPEAKER 0xDFF21CE1L, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
KS_DEFINE_GUID(KSNODETYPE_SPEAKER);
#define STATIC_KSNODETYPE_LINE_CONNECTOR                                                                     \
    0xDFF21FE3L, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
KS_DEFINE_GUID(KSNODETYPE_LINE_CONNECTOR);
// The line connector, digital interface and S/PDIF types differ only in the last digit of the
// first field: 3, 4 and 5.
#define STATIC_KSNODETYPE_DIGITAL_AUDIO_INTERFACE                                                            \
    0xDFF21FE4L, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
KS_DEFINE_GUID(KSNODETYPE_DIGITAL_AUDIO_INTERFACE);
#define STATIC_KSNODETYPE_SPDIF_INTERFACE                                                                    \
    0xDFF21FE5L, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
KS_DEFINE_GUID(KSNODETYPE_SPDIF_INTERFACE);
#define STATIC_KSNODETYPE_SYNTHESIZER                                                                        \
    0xDFF220F3L, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
KS_DEFINE_GUID(KSNODETYPE_SYNTHESIZER);

// ---------------------------------------------------------------------------------------------------------
// Synthesizer property sets.

#define STATIC_KSPROPSETID_Synth 0xFEDFAE25L, 0xE46E, 0x11D1, 0xAA, 0xCE, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12
KS_DEFINE_GUID(KSPROPSETID_Synth);
// This list and the one for KSPROPSETID_Synth repeat those in dmusprop.h token for token. A
// repeated #define is accepted only with the same tokens, so a change here needs the same change
// there.
#define STATIC_KSPROPSETID_SynthClock                                                                        \
    0xFEDFAE26L, 0xE46E, 0x11D1, 0xAA, 0xCE, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12
KS_DEFINE_GUID(KSPROPSETID_SynthClock);
