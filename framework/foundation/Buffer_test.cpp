/*
 * Checks how BufferT picks its capacity, what survives a resize, which fill ranges it accepts and
 * how a failed allocation ends, then the copies made by LBufferT. ApplySizes runs a list of sizes
 * through one buffer, so each step starts from the capacity left by the one before and the order
 * of the steps matters.
 */
#include "foundation/Buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Vosk
{
namespace
{

// An allocator that can be told to fail, to show that a failed allocation leaves the buffer intact.
class FailingAllocator final : public IAllocator
{
public:
    // Shared by all instances, so a test that sets it must reset it before other code allocates
    // here.
    static bool fail;
    void* Allocate(std::size_t size) override { return fail ? nullptr : GetSystemAllocator().Allocate(size); }
    void* AllocateZeroed(std::size_t count, std::size_t size) override
    {
        return fail ? nullptr : GetSystemAllocator().AllocateZeroed(count, size);
    }
    void* Reallocate(void* block, std::size_t size) override
    {
        return fail ? nullptr : GetSystemAllocator().Reallocate(block, size);
    }
    // Ignores the flag, so a buffer can release its block even while allocations fail.
    void Free(void* block) override { GetSystemAllocator().Free(block); }
};
bool FailingAllocator::fail = false;

IAllocator& GetFailingAllocator()
{
    static FailingAllocator allocator;
    return allocator;
}

template <std::uint32_t G, std::uint32_t S> using Buffer = BufferT<G, S, 8, char*, &GetSystemAllocator>;

struct Step
{
    std::uint32_t size;
    std::uint32_t capacity;
};

template <class B> void ApplySizes(B& buffer, std::initializer_list<Step> steps)
{
    for (const Step& step : steps)
    {
        EXPECT_EQ(step.size, buffer.SetSize(step.size));
        EXPECT_EQ(step.capacity, buffer.GetCapacity()) << "after SetSize(" << step.size << ")";
        EXPECT_EQ(step.size, buffer.GetSize());
    }
}

TEST(Buffer, GrowthAndShrinkByGranularityAndSlack)
{
    Buffer<1024, 1024> pointers;
    // Up to 1024 bytes may stay unused. At 1100 of 2048, 948 are spare and the block stays; at
    // 900, 1148 are, so it shrinks. Size 0 leaves exactly 1024 spare and keeps the block.
    ApplySizes(pointers, {{1, 1024}, {1025, 2048}, {1100, 2048}, {900, 1024}, {0, 1024}});

    Buffer<4, 0> small;
    // With no slack the limit is granularity - 1 = 3: size 5 of 8 stays, size 4 reallocates, and
    // size 0 frees the block.
    ApplySizes(small, {{8, 8}, {5, 8}, {4, 4}, {0, 0}});
    EXPECT_EQ(nullptr, small.GetData());

    Buffer<1, 128> wide;
    ApplySizes(wide, {{300, 300}, {200, 300}, {100, 100}});

    Buffer<1, 0> narrow;
    ApplySizes(narrow, {{10, 10}, {9, 9}});
}

TEST(Buffer, SetSizeKeepsContentsAndAllocateDoesNot)
{
    Buffer<16, 0> buffer;
    buffer.SetSize(4);
    std::memcpy(buffer.GetData(), "abcd", 4);
    buffer.SetSize(40);
    EXPECT_EQ(0, std::memcmp(buffer.GetData(), "abcd", 4));
    EXPECT_EQ(48u, buffer.GetCapacity());
    // Allocate compares rounded capacities only: 5 rounds to 16, not 48, so it takes a new block
    // and drops the contents.
    EXPECT_EQ(5u, buffer.Allocate(5));
    EXPECT_EQ(16u, buffer.GetCapacity());
}

TEST(Buffer, FillChecksItsRange)
{
    Buffer<1, 0> buffer(8, 0, true);
    EXPECT_EQ(VOSK_S_OK, buffer.FillBytes(0xAB, 6, 2));
    EXPECT_EQ(VOSK_E_INVALIDARG, buffer.FillBytes(0xAB, 6, 3));
    // An offset equal to the size is valid and fills nothing; one byte further is an error.
    EXPECT_EQ(VOSK_S_OK, buffer.FillBytes(0x11, 8, -1));
    EXPECT_EQ(VOSK_E_INVALIDARG, buffer.FillBytes(0x11, 9, -1));
    // The words cover bytes 1 to 6, low byte first, so byte 0 and the 0xAB in byte 7 remain.
    EXPECT_EQ(VOSK_S_OK, buffer.FillWords(0x2211, 1, -1)); // 3 whole words
    const unsigned char expected[8] = {0, 0x11, 0x22, 0x11, 0x22, 0x11, 0x22, 0xAB};
    EXPECT_EQ(0, std::memcmp(expected, buffer.GetData(), 8));
    EXPECT_EQ(VOSK_E_INVALIDARG, buffer.FillWords(0, 4, 3));
}

TEST(Buffer, FailedAllocationThrowsAndLeavesTheBuffer)
{
    BufferT<8, 0, 8, char*, &GetFailingAllocator> buffer;
    buffer.SetSize(8);
    std::memcpy(buffer.GetData(), "12345678", 8);
    FailingAllocator::fail = true;
    // SetSize fails in Reallocate and Allocate in Allocate; both throw before the old block is
    // released or the size changed.
    EXPECT_THROW(buffer.SetSize(100), Exception<std::bad_alloc>);
    EXPECT_THROW(buffer.Allocate(100), std::bad_alloc);
    FailingAllocator::fail = false;
    EXPECT_EQ(8u, buffer.GetSize());
    EXPECT_EQ(8u, buffer.GetCapacity());
    EXPECT_EQ(0, std::memcmp(buffer.GetData(), "12345678", 8));
}

TEST(Buffer, ReferenceCountedCopies)
{
    RCPtr<LIBuffer> buffer = LNarrowStringBuffer::Create(6);
    EXPECT_EQ(0, std::memcmp(buffer->GetData(), "\0\0\0\0\0\0", 6));
    std::memcpy(buffer->GetData(), "abcdef", 6);

    // Four bytes remain from offset 2, but only three fit.
    const RCPtr<LIBuffer> resized = buffer->CreateResizedCopy(3, 2);
    EXPECT_EQ(3u, resized->GetSize());
    EXPECT_EQ(0, std::memcmp(resized->GetData(), "cde", 3));
    // Only "ef" is left from offset 4; the zero fill at creation supplies the other six bytes.
    const RCPtr<LIBuffer> padded = buffer->CreateResizedCopy(8, 4);
    EXPECT_EQ(0, std::memcmp(padded->GetData(), "ef\0\0\0\0\0\0", 8));
    const RCPtr<LIBuffer> beyond = buffer->CreateResizedCopy(2, 9);
    EXPECT_EQ(0, std::memcmp(beyond->GetData(), "\0\0", 2));

    // CreateCopy answers through the common base class, so the buffer interface has to be
    // recovered by a cast.
    ConstRCPtr<LRefCountedObject> copy;
    buffer->CreateCopy(copy);
    const auto bytes = ConstRCPtr<LIBuffer>::CastFrom(copy);
    ASSERT_FALSE(bytes.IsNull());
    EXPECT_EQ(0, std::memcmp(bytes->GetData(), "abcdef", 6));
}

} // namespace
} // namespace Vosk
