// DirectMusic synthesizer properties: the property sets, and the capabilities and port parameters a
// synthesizer node answers.
#pragma once

#include <ks.h>

#define STATIC_KSPROPSETID_Synth 0xFEDFAE25L, 0xE46E, 0x11D1, 0xAA, 0xCE, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12
DEFINE_GUIDSTRUCT("FEDFAE25-E46E-11D1-AACE-0000F875AC12", KSPROPSETID_Synth);
#define KSPROPSETID_Synth DEFINE_GUIDNAMED(KSPROPSETID_Synth)
// Differs from KSPROPSETID_Synth only in the first field, FEDFAE26 against FEDFAE25.
#define STATIC_KSPROPSETID_SynthClock                                                                        \
    0xFEDFAE26L, 0xE46E, 0x11D1, 0xAA, 0xCE, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12
DEFINE_GUIDSTRUCT("FEDFAE26-E46E-11D1-AACE-0000F875AC12", KSPROPSETID_SynthClock);
#define KSPROPSETID_SynthClock DEFINE_GUIDNAMED(KSPROPSETID_SynthClock)

#define SYNTH_PC_EXTERNAL 0x00000002
#define SYNTH_PORTPARAMS_CHANNELGROUPS 0x00000002

// The values run from 0 to 7 by position, so a new entry in the middle would renumber those after
// it for clients and drivers.
typedef enum
{
    KSPROPERTY_SYNTH_VOLUME = 0,
    KSPROPERTY_SYNTH_VOLUMEBOOST,
    KSPROPERTY_SYNTH_CAPS,
    KSPROPERTY_SYNTH_PORTPARAMETERS,
    KSPROPERTY_SYNTH_CHANNELGROUPS,
    KSPROPERTY_SYNTH_VOICEPRIORITY,
    KSPROPERTY_SYNTH_LATENCYCLOCK,
    KSPROPERTY_SYNTH_RUNNINGSTATS
} KSPROPERTY_SYNTH;

// The same number as KSPROPERTY_SYNTH_VOLUME: an id has meaning only together with its property
// set.
#define KSPROPERTY_SYNTH_MASTERCLOCK 0

// The description crosses to user mode as UTF-16.
typedef struct _SYNTHCAPS
{
    GUID Guid;
    ULONG dwFlags;
    ULONG dwMemorySize;
    ULONG dwMaxChannelGroups;
    ULONG dwMaxVoices;
    ULONG dwMaxAudioChannels;
    ULONG dwEffectFlags;
    // char16_t fixes the unit at two bytes even where wchar_t has four: 16 + 6 * 4 + 128 * 2 =
    // 296.
    char16_t Description[128];
} SYNTHCAPS, *PSYNTHCAPS;
static_assert(sizeof(SYNTHCAPS) == 296, "SYNTHCAPS layout");

typedef struct _SYNTH_PORTPARAMS
{
    // Bit mask of the fields that hold a value, such as SYNTH_PORTPARAMS_CHANNELGROUPS for
    // ChannelGroups.
    ULONG ValidParams;
    ULONG Voices;
    ULONG ChannelGroups;
    ULONG AudioChannels;
    ULONG SampleRate;
    ULONG EffectsFlags;
    ULONG Share;
} SYNTH_PORTPARAMS, *PSYNTH_PORTPARAMS;
static_assert(sizeof(SYNTH_PORTPARAMS) == 28, "SYNTH_PORTPARAMS layout");
