/*
 * Turns a minimum, a maximum and a granularity into numbered positions and converts between
 * position and size. Assign checks the values and derives the count and step the conversions use;
 * when it refuses, the previous ladder stays. Linear ladders add a step and doubling ones multiply
 * by two, with the last position capped at the maximum.
 */
#include "panel/ui/SizeLadder.h"

#include "app/DebugLog.h"
#include "foundation/VoskResult.h"

#include <algorithm>

namespace Vosk
{

namespace
{

constexpr std::int32_t kDoubling = -1;

struct SizesValue
{
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::int32_t granularity = 0;
};

// Fills read only after all three items were fetched, so a false return leaves it untouched.
bool Read(const Variant& sizes, SizesValue& read)
{
    if (sizes.GetType() != VariantList || sizes.GetListCount() != 3)
    {
        return false;
    }
    Variant element[3];
    for (std::int32_t i = 0; i < 3; ++i)
    {
        if (sizes.GetListItem(i, element[i]) < 0)
        {
            return false;
        }
    }
    read.minimum = static_cast<std::uint32_t>(element[0].ToInt32());
    read.maximum = static_cast<std::uint32_t>(element[1].ToInt32());
    read.granularity = element[2].ToInt32();
    return true;
}

} // namespace

std::int32_t SizeLadder::Assign(const Variant& sizes)
{
    SizesValue value;
    if (!Read(sizes, value) || value.granularity < kDoubling || value.minimum > value.maximum)
    {
        return VOSK_E_INVALIDARG;
    }
    const bool linear = value.granularity != kDoubling;
    const std::uint64_t step = linear ? static_cast<std::uint64_t>(value.granularity) : 0;
    std::uint64_t count = 1;
    if (value.minimum < value.maximum)
    {
        // Such ladders never reach their maximum.
        if ((linear && step == 0) || (!linear && value.minimum == 0))
        {
            return VOSK_E_INVALIDARG;
        }
        const std::uint64_t span = value.maximum - value.minimum;
        if (linear)
        {
            // Rounds up so that a partial last step still gets a position: 64 to 200 by 100 has
            // span 136, (136 + 99) / 100 = 2, so three positions: 64, 164, 200.
            count += (span + step - 1) / step;
        }
        else
        {
            // 100 to 300 counts three positions: 100, 200 and 300, the last one capped. The 64-bit
            // size cannot wrap when doubled past a 32-bit maximum.
            for (std::uint64_t size = value.minimum; size < value.maximum; size *= 2)
            {
                ++count;
            }
        }
    }
    if (count > MaxPositions)
    {
        DebugLogInstance.Log() << "Buffer sizes [" << value.minimum << ", " << value.maximum << ", "
                               << value.granularity << "] refused: " << count << " positions, more than "
                               << MaxPositions << std::endl;
        return VOSK_E_INVALIDARG;
    }
    m_minimum = value.minimum;
    m_maximum = value.maximum;
    m_count = static_cast<std::uint32_t>(count);
    // One position needs no step.
    m_linear = linear && count > 1;
    m_step = m_linear ? static_cast<std::uint32_t>(step) : 0;
    return 0;
}

bool SizeLadder::Matches(const Variant& sizes) const
{
    SizesValue value;
    return Read(sizes, value) && value.minimum == m_minimum && value.maximum == m_maximum &&
           ((value.granularity == kDoubling && !m_linear) ||
            static_cast<std::uint32_t>(value.granularity) == m_step);
}

std::uint32_t SizeLadder::IndexToSize(std::int64_t index) const
{
    if (m_minimum >= m_maximum || index <= 0)
    {
        return m_minimum;
    }
    std::uint64_t size = m_minimum;
    if (m_linear)
    {
        // The index is capped before multiplying, so a huge one cannot overflow; the result is
        // then cut to the maximum.
        size += static_cast<std::uint64_t>(std::min<std::int64_t>(index, m_count)) * m_step;
    }
    else
    {
        for (std::int64_t i = 0; i < index && size < m_maximum; ++i)
        {
            size *= 2;
        }
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, m_maximum));
}

std::int32_t SizeLadder::SizeToIndex(std::uint32_t size) const
{
    // Also keeps a single-position ladder, whose step is 0, away from the division below.
    if (m_minimum >= m_maximum || size <= m_minimum)
    {
        return 0;
    }
    std::uint64_t index = 0;
    if (m_linear)
    {
        // Rounds up to the next position: on 64 to 200 by 100, size 100 gives (36 + 99) / 100 = 1,
        // which is 164.
        index = (static_cast<std::uint64_t>(size - m_minimum) + m_step - 1) / m_step;
    }
    else
    {
        for (std::uint64_t reached = m_minimum; reached < size && reached < m_maximum; reached *= 2)
        {
            ++index;
        }
    }
    return static_cast<std::int32_t>(std::min<std::uint64_t>(index, m_count - 1));
}

std::uint64_t SizeLadder::DoubledSize(std::uint32_t index) const
{
    // The shift stops at 32, where any 32-bit minimum still fits in 64 bits. The result is not
    // capped at the maximum.
    return static_cast<std::uint64_t>(m_minimum) << std::min<std::uint32_t>(index, 32);
}

} // namespace Vosk
