// Run-level conversion, mixing and peak scanning: the per-channel kernels applied to every channel of a
// channel run.
#pragma once

#include "engine/SampleKernels.h"

// Converts every channel of sourceRun into the matching channel of destinationRun, overwriting or
// accumulating. gains is null or holds one 32.32 gain per source channel. Returns 0.
HRESULT ConvertRun(ULONG frames, BOOLEAN accumulate, const ChannelRun& sourceRun, const VOID* sourceBase,
                   const ChannelRun& destinationRun, VOID* destinationBase, const LONG64* gains);

// Adds every source channel i into every destination channel j with gain rows[rowIndex + i][column + j].
// Returns 0.
HRESULT MixRun(ULONG frames, const LONG64* const* rows, const ChannelRun& sourceRun, const VOID* sourceBase,
               ULONG rowIndex, const ChannelRun& destinationRun, VOID* destinationBase, ULONG column);

// Raises peaks[c] to the peak of channel c of the run over frames frames. E_INVALIDARG for a null base.
HRESULT PeakScan(ULONG frames, const ChannelRun& run, const VOID* base, ULONG* peaks);
