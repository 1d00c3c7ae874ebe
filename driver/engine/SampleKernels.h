// Per-channel sample kernels: move one channel of samples between two strided buffers, converting between
// sample formats, and scan one channel for its peak. No dithering, no clipping: narrowing keeps the most
// significant bits and sums wrap around.
#pragma once

#include "engine/SampleFormat.h"

// Converts frames samples of one channel, stepping each pointer by its stride in bytes. Returns 0.
typedef HRESULT (*ConvertKernel)(const VOID* source, ULONG sourceStride, VOID* destination,
                                 ULONG destinationStride, ULONG frames);

// As ConvertKernel, through a signed 32.32 fixed-point gain.
typedef HRESULT (*GainKernel)(const VOID* source, ULONG sourceStride, VOID* destination,
                              ULONG destinationStride, ULONG frames, LONG64 gain);

// Raises *peak to the largest magnitude among frames samples of one channel. Returns 0.
typedef HRESULT (*PeakKernel)(const VOID* source, ULONG stride, ULONG* peak, ULONG frames);

// The store kernel (accumulate false) or the add kernel (accumulate true) of a format pair.
ConvertKernel SelectConvertKernel(ULONG sourceFormat, ULONG destinationFormat, BOOLEAN accumulate);

// The store-with-gain kernel (accumulate false) or the add-with-gain kernel (accumulate true) of a format
// pair.
GainKernel SelectGainKernel(ULONG sourceFormat, ULONG destinationFormat, BOOLEAN accumulate);

// The peak kernel of a format.
PeakKernel SelectPeakKernel(ULONG format);
