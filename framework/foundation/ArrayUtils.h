// In-place sorting of an array stretch, or of an index array over another array, with a caller's
// comparator. The sort is not stable: comparators that need a fixed order break ties themselves.
#pragma once

#include "foundation/Array.h"
#include "foundation/Exception.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace Vosk
{

namespace SourcePath
{
inline constexpr std::string_view ArrayUtils = "framework\\foundation\\ArrayUtils";
}

namespace ArrayUtils
{

namespace Detail
{
// start + count lies beyond size (without 32-bit wrap-around).
inline bool OutOfRange(std::uint32_t start, std::uint32_t count, std::uint32_t size)
{
    return start > size || count > size - start;
}
} // namespace Detail

// Sorts elements start to start + count - 1 ascending by compare(a, b) ("a before b"). A count below 2
// returns at once; a stretch beyond the array raises an out-of-range error and leaves it unchanged.
template <class T, class Compare> void Sort(IArray<T>& array, unsigned start, unsigned count, Compare compare)
{
    if (count < 2)
    {
        return;
    }
    if (Detail::OutOfRange(start, count, static_cast<std::uint32_t>(array.GetCount())))
    {
        ThrowError<std::out_of_range>(VOSK_RAISE_SITE("Vosk::ArrayUtils::Sort", SourcePath::ArrayUtils));
    }
    T* first = array.GetData() + start;
    std::sort(first, first + count, compare);
}

// Makes indices hold start to start + count - 1 and sorts them by compare(i, j). A stretch beyond the
// source raises an out-of-range error, whatever the count, and leaves indices unchanged.
template <class T, class Compare>
void SortIndecies(IArray<unsigned>& indices, const IArray<T>& source, unsigned start, unsigned count,
                  Compare compare)
{
    if (Detail::OutOfRange(start, count, static_cast<std::uint32_t>(source.GetCount())))
    {
        ThrowError<std::out_of_range>(
            VOSK_RAISE_SITE("Vosk::ArrayUtils::SortIndecies", SourcePath::ArrayUtils));
    }
    indices.SetCount(static_cast<std::int32_t>(count));
    unsigned* first = indices.GetData();
    for (unsigned i = 0; i < count; ++i)
    {
        first[i] = start + i;
    }
    if (count < 2)
    {
        return;
    }
    std::sort(first, first + count, compare);
}

} // namespace ArrayUtils

} // namespace Vosk
