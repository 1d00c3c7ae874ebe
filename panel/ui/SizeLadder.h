// SizeLadder: the buffer sizes a device offers, from its [minimum, maximum, granularity] value. Position 0 is
// the minimum; each next position adds the granularity (linear) or doubles the size (granularity -1), and the
// last position is the maximum. The value comes from the device, so a ladder that would never reach its
// maximum is refused, and all arithmetic is done in 64 bits so that sizes near 2^32 neither wrap nor run on.
// A long ladder costs nothing: its positions are computed, never listed.
#pragma once

#include "foundation/Variant.h"

#include <cstdint>

namespace Vosk
{

class SizeLadder
{
public:
    // The most positions a ladder may have, so that every position and the count are signed 32-bit numbers.
    // Only steps of 1 across about 2^31 samples, or of 2 across about 2^32, need more.
    static constexpr std::uint32_t MaxPositions = 0x7FFFFFFFu;

    // One position of size 0.
    SizeLadder() = default;

    // 0 with the ladder of the value: a list of exactly three elements (as 32-bit integers). E_INVALIDARG,
    // the ladder unchanged, for another value, a granularity below -1, a minimum above the maximum
    // (unsigned), a granularity of 0 or a doubling ladder from 0 below the maximum, and more than
    // MaxPositions positions (with a line in the debug log).
    std::int32_t Assign(const Variant& sizes);
    // The same minimum and maximum, and the same step or doubling as the value's (which is not checked).
    bool Matches(const Variant& sizes) const;

    std::uint32_t GetCount() const { return m_count; }
    bool IsLinear() const { return m_linear; }
    std::uint32_t GetStep() const { return m_step; }
    std::uint32_t GetMinimum() const { return m_minimum; }
    std::uint32_t GetMaximum() const { return m_maximum; }

    // The size at the position; the maximum at and beyond the last position.
    std::uint32_t IndexToSize(std::int64_t index) const;
    // The first position whose size reaches the size, the last position for larger sizes.
    std::int32_t SizeToIndex(std::uint32_t size) const;
    // The doubling ladder's text of a position: the minimum times 2^index, not limited by the maximum.
    std::uint64_t DoubledSize(std::uint32_t index) const;

private:
    bool m_linear = false;
    std::uint32_t m_step = 0;
    std::uint32_t m_minimum = 0;
    std::uint32_t m_maximum = 0;
    std::uint32_t m_count = 1;
};

} // namespace Vosk
