// RectRegion: the framework's region, a list of non-overlapping integer rectangles (left, top, right, bottom;
// right and bottom exclusive) that records what must be repainted. Its nodes come from one process-wide pool
// of 512 nodes shared by every region on every thread, so that painting does not allocate; only when more are
// live at once does the heap serve.
#pragma once

#include "foundation/Array.h"
#include "foundation/Geometry.h"
#include "foundation/Mutex.h"

#include <cstdint>

namespace Vosk
{

struct RegionNode
{
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
    RegionNode* next;
};

// The shared node pool: 512 slots set up on first use, a ring of free slot indices and a heap fallback.
class RectRegionNodePool
{
public:
    static constexpr std::uint32_t SlotCount = 512;

    RectRegionNodePool() = default;
    RectRegionNodePool(const RectRegionNodePool&) = delete;
    RectRegionNodePool& operator=(const RectRegionNodePool&) = delete;
    ~RectRegionNodePool();

    // Any thread. A zeroed node.
    RegionNode* Take();
    void Return(RegionNode* node);

    std::int32_t GetLiveCount();
    std::int32_t GetPeakCount();
    std::uint32_t GetFreeCount();

private:
    struct Slot
    {
        RegionNode node;
        std::uint32_t ring;
    };

    Mutex m_lock;
    Slot* m_slots = nullptr;
    std::uint32_t m_freeCount = 0;
    std::uint32_t m_head = 0;
    std::int32_t m_liveCount = 0;
    std::int32_t m_peakCount = 0;
};

// Defined with the framework's start-up objects.
extern RectRegionNodePool RegionNodePool;

class RectRegion
{
public:
    RectRegion() = default;
    RectRegion(const RectRegion&) = delete;
    RectRegion& operator=(const RectRegion&) = delete;
    ~RectRegion() { Clear(); }

    // An empty or inverted rectangle is ignored; otherwise the covered parts of the region are removed first,
    // so the region never holds two overlapping rectangles.
    void AddRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // x, y, width, height: each edge rounded by adding 0.5 and truncating toward zero.
    void AddRect(const DoubleRect& rect);
    // Removes the rectangle's area; the removed pieces go to removed when given, else back to the pool.
    void SubtractRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                      RectRegion* removed = nullptr);
    void Subtract(const RectRegion& other, RectRegion* removed = nullptr);
    void Intersect(const RectRegion& other);
    // Copies of the other's rectangles at the head, overlaps not removed: for a cleared region, or follow it
    // with Coalesce.
    void AppendCopy(const RectRegion& other);
    void Offset(std::int32_t dx, std::int32_t dy);
    // False and all zero for an empty region.
    bool GetBounds(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) const;
    std::int32_t GetCount() const;
    // x, y, width, height in list order.
    void CopyTo(IArray<LongRect>& rects) const;
    bool IntersectsRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) const;
    // The rectangle moved by offset, clamped to the positive 32-bit range and rounded half away from zero.
    bool IntersectsRect(const DoubleRect& rect, const DoublePoint& offset) const;
    // Normalises the list into horizontal bands sorted by top, merged horizontally and vertically; the area
    // is unchanged.
    void Coalesce();
    void Clear();
    bool IsEmpty() const { return m_head == nullptr; }
    const RegionNode* GetHead() const { return m_head; }

private:
    void PushFront(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void SplitBands();
    void MergeHorizontally();
    void MergeVertically();

    RegionNode* m_head = nullptr;
};

} // namespace Vosk
