// The kernels are generated from one template per mode over the six sample layouts; the per-sample loops
// hold no branch on format or mode, the selection happens once per call.
#include "engine/SampleKernels.h"

namespace
{

enum class SampleLayout : ULONG
{
    Int16Le,
    Int24Le,
    Int32Le,
    Int16Be,
    Int24Be,
    Int24BeIn32,
    Count
};

constexpr ULONG SampleLayoutCount = static_cast<ULONG>(SampleLayout::Count);

// Samples are moved with fixed-size copies so that each becomes one load or store; the arithmetic below
// reads them as little-endian integers, as every Windows target is.
template <typename T> T Load(const UCHAR* p)
{
    T value;
    RtlCopyMemory(&value, p, sizeof(T));
    return value;
}

template <typename T> void Store(UCHAR* p, T value)
{
    RtlCopyMemory(p, &value, sizeof(T));
}

inline USHORT Swap16(ULONG x)
{
    return static_cast<USHORT>(((x >> 8) & 0xFF) | ((x & 0xFF) << 8));
}

inline ULONG Swap32(ULONG x)
{
    return (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24);
}

// Decode gives the sample as a left-justified signed 32-bit value; Encode stores the top bits of one.
template <SampleLayout L> struct LayoutCodec;

template <> struct LayoutCodec<SampleLayout::Int16Le>
{
    static constexpr ULONG Bytes = 2;
    static LONG Decode(const UCHAR* p) { return static_cast<LONG>(ULONG(Load<USHORT>(p)) << 16); }
    static void Encode(UCHAR* p, LONG v)
    {
        Store<USHORT>(p, static_cast<USHORT>(static_cast<ULONG>(v) >> 16));
    }
};

template <> struct LayoutCodec<SampleLayout::Int24Le>
{
    static constexpr ULONG Bytes = 3;
    static LONG Decode(const UCHAR* p)
    {
        return static_cast<LONG>((ULONG(Load<USHORT>(p)) << 8) | (ULONG(p[2]) << 24));
    }
    static void Encode(UCHAR* p, LONG v)
    {
        const ULONG u = static_cast<ULONG>(v);
        Store<USHORT>(p, static_cast<USHORT>(u >> 8));
        p[2] = static_cast<UCHAR>(u >> 24);
    }
};

template <> struct LayoutCodec<SampleLayout::Int32Le>
{
    static constexpr ULONG Bytes = 4;
    static LONG Decode(const UCHAR* p) { return static_cast<LONG>(Load<ULONG>(p)); }
    static void Encode(UCHAR* p, LONG v) { Store<ULONG>(p, static_cast<ULONG>(v)); }
};

template <> struct LayoutCodec<SampleLayout::Int16Be>
{
    static constexpr ULONG Bytes = 2;
    static LONG Decode(const UCHAR* p) { return static_cast<LONG>(ULONG(Swap16(Load<USHORT>(p))) << 16); }
    static void Encode(UCHAR* p, LONG v) { Store<USHORT>(p, Swap16(static_cast<ULONG>(v) >> 16)); }
};

template <> struct LayoutCodec<SampleLayout::Int24Be>
{
    static constexpr ULONG Bytes = 3;
    static LONG Decode(const UCHAR* p)
    {
        return static_cast<LONG>((ULONG(Swap16(Load<USHORT>(p))) << 16) | (ULONG(p[2]) << 8));
    }
    static void Encode(UCHAR* p, LONG v)
    {
        const ULONG u = static_cast<ULONG>(v);
        Store<USHORT>(p, Swap16(u >> 16));
        p[2] = static_cast<UCHAR>(u >> 8);
    }
};

template <> struct LayoutCodec<SampleLayout::Int24BeIn32>
{
    static constexpr ULONG Bytes = 4;
    // Byte 0 is the marker and carries no sample bits.
    static LONG Decode(const UCHAR* p) { return static_cast<LONG>(Swap32(Load<ULONG>(p)) << 8); }
    static void Encode(UCHAR* p, LONG v)
    {
        Store<ULONG>(p, Swap32((ULONG(SAMPLE_MARKER_BYTE) << 24) | (static_cast<ULONG>(v) >> 8)));
    }
};

// Wrap-around sum of two left-justified samples.
inline LONG WrapAdd(LONG a, LONG b)
{
    return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b));
}

// sample × gain in 32.32 fixed point, rounded half up, modulo 2^32.
inline LONG ApplyGain(LONG sample, LONG64 gain)
{
    const ULONG64 product = static_cast<ULONG64>(static_cast<LONG64>(sample)) * static_cast<ULONG64>(gain);
    return static_cast<LONG>(static_cast<ULONG>((product >> 32) + ((product >> 31) & 1)));
}

template <SampleLayout S, SampleLayout D> struct Kernels
{
    using Source = LayoutCodec<S>;
    using Destination = LayoutCodec<D>;

    // Between two codes of one layout the sample bytes are copied as they stand (the marker byte included).
    static HRESULT Store(const VOID* source, ULONG sourceStride, VOID* destination, ULONG destinationStride,
                         ULONG frames)
    {
        const UCHAR* s = static_cast<const UCHAR*>(source);
        UCHAR* d = static_cast<UCHAR*>(destination);
        for (ULONG i = 0; i < frames; ++i, s += sourceStride, d += destinationStride)
        {
            if constexpr (S == D)
            {
                RtlCopyMemory(d, s, Source::Bytes);
            }
            else
            {
                Destination::Encode(d, Source::Decode(s));
            }
        }
        return S_OK;
    }

    static HRESULT Add(const VOID* source, ULONG sourceStride, VOID* destination, ULONG destinationStride,
                       ULONG frames)
    {
        const UCHAR* s = static_cast<const UCHAR*>(source);
        UCHAR* d = static_cast<UCHAR*>(destination);
        for (ULONG i = 0; i < frames; ++i, s += sourceStride, d += destinationStride)
        {
            Destination::Encode(d, WrapAdd(Destination::Decode(d), Source::Decode(s)));
        }
        return S_OK;
    }

    // Gain 0 clears the destination samples to zero bytes, the marker byte included.
    static HRESULT StoreGain(const VOID* source, ULONG sourceStride, VOID* destination,
                             ULONG destinationStride, ULONG frames, LONG64 gain)
    {
        const UCHAR* s = static_cast<const UCHAR*>(source);
        UCHAR* d = static_cast<UCHAR*>(destination);
        if (gain == 0)
        {
            for (ULONG i = 0; i < frames; ++i, d += destinationStride)
            {
                RtlZeroMemory(d, Destination::Bytes);
            }
            return S_OK;
        }
        for (ULONG i = 0; i < frames; ++i, s += sourceStride, d += destinationStride)
        {
            Destination::Encode(d, ApplyGain(Source::Decode(s), gain));
        }
        return S_OK;
    }

    // Gain 0 adds nothing and leaves the destination untouched.
    static HRESULT AddGain(const VOID* source, ULONG sourceStride, VOID* destination, ULONG destinationStride,
                           ULONG frames, LONG64 gain)
    {
        if (gain == 0)
        {
            return S_OK;
        }
        const UCHAR* s = static_cast<const UCHAR*>(source);
        UCHAR* d = static_cast<UCHAR*>(destination);
        for (ULONG i = 0; i < frames; ++i, s += sourceStride, d += destinationStride)
        {
            Destination::Encode(d, WrapAdd(Destination::Decode(d), ApplyGain(Source::Decode(s), gain)));
        }
        return S_OK;
    }
};

// Magnitude of a negative sample is its bitwise complement (-v - 1), so that full scale fits 31 bits.
template <SampleLayout S> HRESULT ScanPeak(const VOID* source, ULONG stride, ULONG* peak, ULONG frames)
{
    const UCHAR* s = static_cast<const UCHAR*>(source);
    ULONG highest = *peak;
    for (ULONG i = 0; i < frames; ++i, s += stride)
    {
        const LONG v = LayoutCodec<S>::Decode(s);
        const ULONG magnitude = static_cast<ULONG>(v ^ (v >> 31));
        highest = magnitude > highest ? magnitude : highest;
    }
    *peak = highest;
    return S_OK;
}

struct PairKernels
{
    ConvertKernel Store;
    ConvertKernel Add;
    GainKernel StoreGain;
    GainKernel AddGain;
};

template <SampleLayout S, SampleLayout D> constexpr PairKernels MakePairKernels()
{
    return {&Kernels<S, D>::Store, &Kernels<S, D>::Add, &Kernels<S, D>::StoreGain, &Kernels<S, D>::AddGain};
}

// Rows by destination layout, columns by source layout.
template <SampleLayout D, SampleLayout... S>
constexpr PairKernels DestinationRow[SampleLayoutCount] = {MakePairKernels<S, D>()...};

template <SampleLayout... L> struct KernelTables
{
    static constexpr const PairKernels* ByDestination[SampleLayoutCount] = {DestinationRow<L, L...>...};
    static constexpr PeakKernel Peak[SampleLayoutCount] = {&ScanPeak<L>...};
};

using AllKernels = KernelTables<SampleLayout::Int16Le, SampleLayout::Int24Le, SampleLayout::Int32Le,
                                SampleLayout::Int16Be, SampleLayout::Int24Be, SampleLayout::Int24BeIn32>;

// An unknown code means the configuration handed to the engine is corrupt: stop the system.
ULONG LayoutIndex(ULONG format)
{
    switch (format)
    {
    case SAMPLE_FORMAT_INT16_LE:
        return static_cast<ULONG>(SampleLayout::Int16Le);
    case SAMPLE_FORMAT_INT24_LE:
        return static_cast<ULONG>(SampleLayout::Int24Le);
    case SAMPLE_FORMAT_INT32_LE:
        return static_cast<ULONG>(SampleLayout::Int32Le);
    case SAMPLE_FORMAT_INT16_BE:
        return static_cast<ULONG>(SampleLayout::Int16Be);
    case SAMPLE_FORMAT_INT24_BE:
        return static_cast<ULONG>(SampleLayout::Int24Be);
    case SAMPLE_FORMAT_INT24_BE_IN_32:
    case SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE:
        return static_cast<ULONG>(SampleLayout::Int24BeIn32);
    default:
        KeBugCheckEx(ENGINE_BUGCHECK_CODE, 0, 0, 0, 0);
    }
}

const PairKernels& KernelsOfPair(ULONG sourceFormat, ULONG destinationFormat)
{
    const ULONG destination = LayoutIndex(destinationFormat);
    const ULONG source = LayoutIndex(sourceFormat);
    return AllKernels::ByDestination[destination][source];
}

} // namespace

ConvertKernel SelectConvertKernel(ULONG sourceFormat, ULONG destinationFormat, BOOLEAN accumulate)
{
    const PairKernels& kernels = KernelsOfPair(sourceFormat, destinationFormat);
    return accumulate ? kernels.Add : kernels.Store;
}

GainKernel SelectGainKernel(ULONG sourceFormat, ULONG destinationFormat, BOOLEAN accumulate)
{
    const PairKernels& kernels = KernelsOfPair(sourceFormat, destinationFormat);
    return accumulate ? kernels.AddGain : kernels.StoreGain;
}

PeakKernel SelectPeakKernel(ULONG format)
{
    return AllKernels::Peak[LayoutIndex(format)];
}
