/*
 * Checks the global memory functions and the stream built on them. The first test takes a block
 * through locking, reallocation and freeing; the others run a stream over a caller's block and try
 * to create one over a handle that was never allocated.
 */
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

struct StreamRelease
{
    // Lets unique_ptr give back the reference that CreateStreamOnHGlobal handed out, instead of
    // deleting the stream.
    void operator()(IStream* stream) const { stream->Release(); }
};
using StreamPtr = std::unique_ptr<IStream, StreamRelease>;

TEST(GlobalMemoryTest, MovableBlocksLockToTheirBytesAndStaleHandlesFail)
{
    HGLOBAL block = GlobalAlloc(GHND, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 16u);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[15], 0); // zero-initialised
    EXPECT_EQ(GlobalReAlloc(block, 32, GMEM_MOVEABLE), nullptr) << "a locked block cannot move";
    // FALSE is also what a successful unlock returns once the lock count reaches zero; NO_ERROR
    // tells it from a failure.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(GlobalReAlloc(block, 32, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    EXPECT_EQ(GlobalSize(block), 32u);
    EXPECT_EQ(GlobalFree(block), nullptr);

    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // GlobalFree reports failure by returning the handle it was given, and success by returning
    // null.
    EXPECT_EQ(GlobalFree(block), block);
}

TEST(GlobalMemoryTest, StreamReadsTheBlockAndGrowsItOnWrite)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(block), "abcd", 4);
    GlobalUnlock(block);

    IStream* raw = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &raw), S_OK);
    StreamPtr stream(raw);
    char text[8] = {};
    ULONG read = 0;
    // Asks for 8 bytes of a 4-byte block; the zero-filled buffer then ends the string.
    ASSERT_EQ(stream->Read(text, sizeof(text), &read), S_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_STREQ(text, "abcd");

    ULONG written = 0;
    ASSERT_EQ(stream->Write("ef", 2, &written), S_OK);
    EXPECT_EQ(GlobalSize(block), 6u);
    ULARGE_INTEGER position{};
    LARGE_INTEGER back{};
    back.QuadPart = -3;
    ASSERT_EQ(stream->Seek(back, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 3u);
    ASSERT_EQ(stream->Read(text, 3, &read), S_OK);
    EXPECT_EQ(std::string(text, read), "def");
    // The last read ended at 6, so this move would lead to -4.
    back.QuadPart = -10;
    EXPECT_EQ(stream->Seek(back, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);

    stream.reset();
    EXPECT_EQ(GlobalSize(block), 6u) << "the stream did not own the block";
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemoryTest, StreamOnAForeignHandleIsRefused)
{
    // A non-null start value shows that the failing call clears the pointer.
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(0x7), TRUE, &stream), E_INVALIDARG);
    EXPECT_EQ(stream, nullptr);
}

} // namespace
