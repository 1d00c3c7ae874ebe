/*
 * Keeps a region as a singly linked list of rectangles and hands out the list nodes from a shared
 * pool. Most changes rest on subtraction: adding first cuts the new area out of the old
 * rectangles, and intersecting collects the pieces a subtraction removes. Coalescing runs sort,
 * split, horizontal merge and vertical merge in that order, each pass relying on the shape the one
 * before left behind. The pool guards its state with its own mutex, while a region's list has no
 * lock, so a region that is being changed must stay with one thread at a time.
 */
#include "render/RectRegion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Vosk
{

namespace
{

// On each axis the span that starts first must reach past the start of the other. Ends are
// exclusive, so 0 to 10 and 10 to 20 only touch and do not overlap. An empty span strictly inside
// a node, such as 5 to 5 in 0 to 10, does count.
bool Overlaps(const RegionNode& a, std::int32_t left, std::int32_t top, std::int32_t right,
              std::int32_t bottom)
{
    const bool x = a.left < left ? left < a.right : a.left < right;
    const bool y = a.top < top ? top < a.bottom : a.top < bottom;
    return x && y;
}

// A truncated size added to an edge, kept within 32 bits.
std::int32_t FarEdge(std::int32_t edge, double size)
{
    // The size is rounded by itself and not the sum: edge 1 with size 2.2 gives 1 + 2 = 3,
    // although 1.4 + 2.2 would round to 4. The 64-bit sum keeps a large edge plus a large size
    // from overflowing before the clamp.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{edge} + TruncateToLong(size + 0.5), INT32_MIN, INT32_MAX));
}

} // namespace

RectRegionNodePool::~RectRegionNodePool()
{
    // Frees all slots at once. A region still holding one of them would be left with a dangling
    // pointer, so regions must be emptied before the pool goes.
    delete[] m_slots;
    m_slots = nullptr;
    m_freeCount = 0;
    m_head = 0;
    m_liveCount = 0;
    m_peakCount = 0;
}

RegionNode* RectRegionNodePool::Take()
{
    RegionNode* node = nullptr;
    {
        MutexLocker locker(m_lock);
        // Runs once: the peak rises right below and does not fall again while the pool lives. If
        // the allocation throws, both conditions still hold and the next call tries again.
        if (m_peakCount == 0 && m_slots == nullptr)
        {
            m_slots = new Slot[SlotCount];
            for (std::uint32_t i = 0; i < SlotCount; ++i)
            {
                // Every ring cell starts with its own index, so the first nodes are handed out in
                // slot order.
                m_slots[i].ring = i;
            }
            m_head = 0;
            m_freeCount = SlotCount;
        }
        ++m_liveCount;
        m_peakCount = std::max(m_peakCount, m_liveCount);
        if (m_freeCount > 0)
        {
            // A slot plays two separate roles: its ring field is a cell of the free queue, its
            // node is storage. The cell at m_head names the slot to hand out, which after some
            // returns is often a different one.
            node = &m_slots[m_slots[m_head].ring].node;
            m_head = (m_head + 1) % SlotCount;
            --m_freeCount;
        }
    }
    if (node == nullptr)
    {
        // The heap is used outside the lock, so other threads do not wait for the allocation. The
        // node was already counted as live above.
        node = new RegionNode;
    }
    *node = RegionNode{0, 0, 0, 0, nullptr};
    return node;
}

// Takes a node obtained from Take, and takes it once: the live count drops on each call, and a
// second return would put the same slot in the ring twice.
void RectRegionNodePool::Return(RegionNode* node)
{
    bool fromHeap = true;
    {
        MutexLocker locker(m_lock);
        // The slot index of a node of the block; anything else came from the heap.
        const auto offset =
            reinterpret_cast<std::uintptr_t>(node) - reinterpret_cast<std::uintptr_t>(m_slots);
        // The subtraction is unsigned, so a node that lies below the block wraps to a huge offset
        // and fails the index test. Comparing the slot's address with the node then confirms an
        // exact match.
        const std::uintptr_t index = offset / sizeof(Slot);
        if (m_slots != nullptr && m_freeCount < SlotCount && index < SlotCount &&
            &m_slots[index].node == node)
        {
            // Joins the queue at its tail, so the slots already free are reused before this one.
            // With m_head at 510 and 5 free, the tail is cell 515 % 512 = 3.
            m_slots[(m_head + m_freeCount) % SlotCount].ring = static_cast<std::uint32_t>(index);
            ++m_freeCount;
            fromHeap = false;
        }
        --m_liveCount;
    }
    if (fromHeap)
    {
        delete node;
    }
}

std::int32_t RectRegionNodePool::GetLiveCount()
{
    MutexLocker locker(m_lock);
    return m_liveCount;
}

std::int32_t RectRegionNodePool::GetPeakCount()
{
    MutexLocker locker(m_lock);
    return m_peakCount;
}

std::uint32_t RectRegionNodePool::GetFreeCount()
{
    MutexLocker locker(m_lock);
    return m_freeCount;
}

// Checks neither for overlap nor for an empty rectangle; callers that need a disjoint list clear
// the area first.
void RectRegion::PushFront(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    RegionNode* node = RegionNodePool.Take();
    *node = RegionNode{left, top, right, bottom, m_head};
    m_head = node;
}

void RectRegion::AddRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    if (left >= right || top >= bottom)
    {
        return;
    }
    // The new rectangle stays whole and the old ones are cut around it. Adding 5, 5, 15, 15 to 0,
    // 0, 10, 10 leaves 0, 0, 10, 5 and 0, 5, 5, 10 of the old one, 75 pixels beside the new 100.
    SubtractRect(left, top, right, bottom);
    PushFront(left, top, right, bottom);
}

void RectRegion::AddRect(const DoubleRect& rect)
{
    const std::int32_t left = TruncateToLong(rect.x + 0.5);
    const std::int32_t top = TruncateToLong(rect.y + 0.5);
    AddRect(left, top, FarEdge(left, rect.width), FarEdge(top, rect.height));
}

// Trims each overlapping node side by side until just the shared part is left, then unlinks that.
// Taking 2, 2, 8, 8 out of 0, 0, 10, 10 leaves four pieces: 0, 0, 10, 2 and 0, 8, 10, 10, then 0,
// 2, 2, 8 and 8, 2, 10, 8. The edges must be in order, and removed must be a different region, as
// its list is extended during the walk.
void RectRegion::SubtractRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                              RectRegion* removed)
{
    RegionNode* previous = nullptr;
    RegionNode* node = m_head;
    while (node != nullptr)
    {
        // Read now, because the node may go to the pool or into the other list, where its link
        // changes.
        RegionNode* const next = node->next;
        if (!Overlaps(*node, left, top, right, bottom))
        {
            previous = node;
            node = next;
            continue;
        }
        // Pieces of the node outside the rectangle go to the head; the walk does not visit them again.
        bool pushed = false;
        // Top and bottom strips take the full width and shrink the node first, so the side strips
        // below span just the remaining height and the corners are not covered twice.
        if (node->top < top)
        {
            PushFront(node->left, node->top, node->right, top);
            node->top = top;
            pushed = true;
        }
        if (bottom < node->bottom)
        {
            PushFront(node->left, bottom, node->right, node->bottom);
            node->bottom = bottom;
            pushed = true;
        }
        if (node->left < left)
        {
            PushFront(node->left, node->top, left, node->bottom);
            node->left = left;
            pushed = true;
        }
        if (right < node->right)
        {
            PushFront(right, node->top, node->right, node->bottom);
            node->right = right;
            pushed = true;
        }
        // Only a node that was the head needs this: pieces pushed in front of any other node do
        // not change its predecessor.
        if (pushed && previous == nullptr)
        {
            // New heads sit in front of the node now: find its predecessor again.
            for (RegionNode* p = m_head; p != node; p = p->next)
            {
                previous = p;
            }
        }
        if (previous == nullptr)
        {
            m_head = next;
        }
        else
        {
            previous->next = next;
        }
        // The node now holds exactly the shared part. Its ownership moves to the other region,
        // without a check against rectangles already there.
        if (removed != nullptr)
        {
            node->next = removed->m_head;
            removed->m_head = node;
        }
        else
        {
            RegionNodePool.Return(node);
        }
        node = next;
    }
}

// The other region must not be this one: the walk follows its links while SubtractRect unlinks
// nodes and returns them.
void RectRegion::Subtract(const RectRegion& other, RectRegion* removed)
{
    for (const RegionNode* node = other.m_head; node != nullptr; node = node->next)
    {
        SubtractRect(node->left, node->top, node->right, node->bottom, removed);
    }
}

void RectRegion::Intersect(const RectRegion& other)
{
    RectRegion overlap;
    // What the subtraction removes is the intersection. Its pieces stay disjoint even if the other
    // region's rectangles overlap, because an area once removed cannot be removed again.
    Subtract(other, &overlap);
    Clear();
    m_head = overlap.m_head;
    // The nodes belong to this region now; without the reset, the local's destructor would return
    // them to the pool while still in use here.
    overlap.m_head = nullptr;
}

// Each copy goes in front, so the rectangles end up in the reverse of the other's order.
void RectRegion::AppendCopy(const RectRegion& other)
{
    for (const RegionNode* node = other.m_head; node != nullptr; node = node->next)
    {
        PushFront(node->left, node->top, node->right, node->bottom);
    }
}

// The moved edges must fit in 32 bits; unlike FarEdge, nothing is clamped here.
void RectRegion::Offset(std::int32_t dx, std::int32_t dy)
{
    if (dx == 0 && dy == 0)
    {
        return;
    }
    for (RegionNode* node = m_head; node != nullptr; node = node->next)
    {
        node->left += dx;
        node->right += dx;
        node->top += dy;
        node->bottom += dy;
    }
}

bool RectRegion::GetBounds(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                           std::int32_t& bottom) const
{
    left = top = right = bottom = 0;
    if (m_head == nullptr)
    {
        return false;
    }
    left = m_head->left;
    top = m_head->top;
    right = m_head->right;
    bottom = m_head->bottom;
    for (const RegionNode* node = m_head->next; node != nullptr; node = node->next)
    {
        left = std::min(left, node->left);
        top = std::min(top, node->top);
        right = std::max(right, node->right);
        bottom = std::max(bottom, node->bottom);
    }
    return true;
}

std::int32_t RectRegion::GetCount() const
{
    std::int32_t count = 0;
    for (const RegionNode* node = m_head; node != nullptr; node = node->next)
    {
        ++count;
    }
    return count;
}

void RectRegion::CopyTo(IArray<LongRect>& rects) const
{
    rects.Clear();
    for (const RegionNode* node = m_head; node != nullptr; node = node->next)
    {
        rects.Add(LongRect{node->left, node->top, node->right - node->left, node->bottom - node->top});
    }
}

bool RectRegion::IntersectsRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                std::int32_t bottom) const
{
    for (const RegionNode* node = m_head; node != nullptr; node = node->next)
    {
        if (Overlaps(*node, left, top, right, bottom))
        {
            return true;
        }
    }
    return false;
}

bool RectRegion::IntersectsRect(const DoubleRect& rect, const DoublePoint& offset) const
{
    // Far from zero a tiny size vanishes in the sum: x of 1 with width 1e-17 gives right equal to
    // left and is rejected here. A rectangle wholly at negative coordinates also ends here, since
    // its left is raised to 0 while its right stays below.
    constexpr double Epsilon = 2.220446049250313e-16;
    const double left = std::max(rect.x + offset.x, 0.0);
    const double top = std::max(rect.y + offset.y, 0.0);
    const double right = std::min(rect.x + offset.x + rect.width, 2147483647.0);
    const double bottom = std::min(rect.y + offset.y + rect.height, 2147483647.0);
    // Also false for NaN.
    if (!(right - left > Epsilon) || !(bottom - top > Epsilon))
    {
        return false;
    }
    return IntersectsRect(ToLongCoordinate(left), ToLongCoordinate(top), ToLongCoordinate(right),
                          ToLongCoordinate(bottom));
}

void RectRegion::Clear()
{
    while (m_head != nullptr)
    {
        RegionNode* const next = m_head->next;
        RegionNodePool.Return(m_head);
        m_head = next;
    }
}

void RectRegion::Coalesce()
{
    if (m_head == nullptr || m_head->next == nullptr)
    {
        return;
    }
    // 1. Sorted by top.
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        // Bubble sort through the links, so nodes are relinked and not copied. The strict
        // comparison below leaves equal tops in place, and that lets the loop end.
        for (RegionNode** link = &m_head; (*link)->next != nullptr; link = &(*link)->next)
        {
            RegionNode* const a = *link;
            RegionNode* const b = a->next;
            if (b->top < a->top)
            {
                a->next = b->next;
                b->next = a;
                *link = b;
                swapped = true;
            }
        }
    }
    SplitBands();
    MergeHorizontally();
    MergeVertically();
}

// Take 0, 0, 10, 30 and 10, 10, 20, 20. The first is cut at 10, the top of the second; its lower
// piece then shares that top and is cut at 20, where the second ends. The bands are then 0 to 10,
// 10 to 20 and 20 to 30.
void RectRegion::SplitBands()
{
    // 2. Every rectangle is cut at the tops of later bands and at the bottoms of rectangles with its top, so
    // that equal tops have equal bottoms and no rectangle spans a later band's top.
    for (RegionNode* node = m_head; node != nullptr; node = node->next)
    {
        std::int32_t cut = node->bottom;
        for (const RegionNode* other = m_head; other != nullptr; other = other->next)
        {
            if (other->top == node->top && other->bottom < cut)
            {
                cut = other->bottom;
            }
            if (other->top > node->top && other->top < cut)
            {
                cut = other->top;
            }
        }
        if (cut >= node->bottom)
        {
            continue;
        }
        RegionNode* const piece = RegionNodePool.Take();
        *piece = RegionNode{node->left, cut, node->right, node->bottom, nullptr};
        // The cut is the nearest one, so this node is finished. The piece is inserted further on,
        // where the outer loop reaches it and cuts it again if needed.
        node->bottom = cut;
        // After the last node whose top is at most the cut, keeping the list sorted by top.
        RegionNode* after = node;
        while (after->next != nullptr && after->next->top <= cut)
        {
            after = after->next;
        }
        piece->next = after->next;
        after->next = piece;
    }
}

void RectRegion::MergeHorizontally()
{
    // 3. Per band (a run of equal tops): sorted by left, touching neighbours joined.
    for (RegionNode** bandLink = &m_head; *bandLink != nullptr;)
    {
        const std::int32_t top = (*bandLink)->top;
        for (bool changed = true; changed;)
        {
            changed = false;
            for (RegionNode** link = bandLink; (*link)->next != nullptr && (*link)->next->top == top;)
            {
                RegionNode* const a = *link;
                RegionNode* const b = a->next;
                // Comparing left and right is enough, since SplitBands gave rectangles of equal
                // top an equal bottom. Both orders are tested because the band may not be sorted
                // yet.
                if (a->right == b->left || a->left == b->right)
                {
                    a->left = std::min(a->left, b->left);
                    a->right = std::max(a->right, b->right);
                    a->next = b->next;
                    RegionNodePool.Return(b);
                    changed = true;
                    // The link stays put, so the widened rectangle is compared with its new
                    // neighbour next. For 20-30, 0-10, 10-20 the first pass gives 0-10, 10-30 and
                    // the second 0-30.
                    continue;
                }
                if (b->left < a->left)
                {
                    a->next = b->next;
                    b->next = a;
                    *link = b;
                    changed = true;
                }
                link = &(*link)->next;
            }
        }
        while (*bandLink != nullptr && (*bandLink)->top == top)
        {
            bandLink = &(*bandLink)->next;
        }
    }
}

// The lower rectangle survives, so it can be absorbed in turn by the band after it: 0-10, 10-20
// and 20-30 become 0-20 and 20-30, then 0-30. Bands are told apart by bottom because absorbing
// changes a top but not a bottom.
void RectRegion::MergeVertically()
{
    // 4. Per pair of consecutive bands (runs of equal bottom): a lower rectangle with the same left and right
    // that starts where an upper one ends absorbs it.
    RegionNode** upperLink = &m_head;
    while (*upperLink != nullptr)
    {
        const std::int32_t upperBottom = (*upperLink)->bottom;
        RegionNode** lowerLink = upperLink;
        while (*lowerLink != nullptr && (*lowerLink)->bottom == upperBottom)
        {
            lowerLink = &(*lowerLink)->next;
        }
        if (*lowerLink == nullptr)
        {
            break;
        }
        const std::int32_t lowerBottom = (*lowerLink)->bottom;
        for (RegionNode** link = upperLink; *link != nullptr && (*link)->bottom == upperBottom;)
        {
            RegionNode* const upper = *link;
            RegionNode* match = nullptr;
            for (RegionNode* lower = *lowerLink; lower != nullptr && lower->bottom == lowerBottom;
                 lower = lower->next)
            {
                // Equal sides alone are not enough: with a gap between the bands, joining would
                // add area the region does not have.
                if (lower->top == upper->bottom && lower->left == upper->left && lower->right == upper->right)
                {
                    match = lower;
                    break;
                }
            }
            if (match == nullptr)
            {
                link = &upper->next;
                continue;
            }
            match->top = upper->top;
            // When the upper node is the last of its band, lowerLink points into that node, which
            // is about to be returned. It moves to the link that will lead to the lower band once
            // the node is unlinked.
            if (lowerLink == &upper->next)
            {
                lowerLink = link;
            }
            *link = upper->next;
            RegionNodePool.Return(upper);
        }
        upperLink = lowerLink;
    }
}

} // namespace Vosk
