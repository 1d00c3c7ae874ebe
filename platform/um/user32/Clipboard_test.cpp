// The clipboard: owners, sequence numbers, text formats, announced formats and global memory.
#include "TestWindow.h"

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tessel::user32::test::TestWindows;

namespace
{

// Drives the clipboard through its public functions with real windows and global memory blocks,
// and then checks the memory functions by themselves. The clipboard is shared by the whole
// process, so each clipboard test closes it at its end and measures sequence numbers and live
// blocks against a value taken at its start. The helpers build blocks to hand over and read wide
// text back.
HGLOBAL Block(const void* bytes, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
}

// Takes the block's last character to be the terminator and leaves it out, so the block must hold
// at least one character. Reading by size also shows a block that is longer than expected.
std::wstring WideText(HANDLE block)
{
    const auto* text = static_cast<const wchar_t*>(GlobalLock(block));
    std::wstring out(text, GlobalSize(block) / sizeof(wchar_t) - 1);
    GlobalUnlock(block);
    return out;
}

// Follows one clipboard through two owners: the first sets text and announces a format it will not
// render, the second reads both and then empties.
TEST(Clipboard, EmptyingTellsThePreviousOwnerWhichMayUseTheClipboardMeanwhile)
{
    TestWindows windows;
    HWND first = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
    HWND second = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
    bool sawTextInHandler = false;
    TestWindows::handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT>
    {
        if (message == WM_DESTROYCLIPBOARD)
            sawTextInHandler = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE; // re-entrant: no deadlock
        return std::nullopt;
    };

    // Nobody has opened the clipboard yet, so the call has to fail without changing the sequence
    // number taken below.
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    const DWORD start = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(first));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), first);
    const wchar_t text[] = L"caf\x00E9";
    SetClipboardData(CF_UNICODETEXT, Block(text, sizeof text));
    SetClipboardData(CF_PRIVATEFIRST, nullptr); // announced, never rendered
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3) << "emptied, and two formats set";

    ASSERT_TRUE(OpenClipboard(second));
    // CF_TEXT is made from CF_UNICODETEXT (UTF-8 here); the announced format asks its owner, who does not
    // render.
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), "caf\xC3\xA9");
    GlobalUnlock(narrow);
    // Cleared so that the check after the request sees just the messages which that request
    // caused.
    TestWindows::log.clear();
    EXPECT_EQ(GetClipboardData(CF_PRIVATEFIRST), nullptr);
    // The null result alone would not show that the owner was asked; the logged message does.
    EXPECT_EQ(TestWindows::Messages(first, {WM_RENDERFORMAT}), std::vector<UINT>{WM_RENDERFORMAT});
    EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
    // The text set, the announced format and the CF_TEXT made from the text above.
    EXPECT_EQ(CountClipboardFormats(), 3);

    ASSERT_TRUE(EmptyClipboard());
    // The handler still found the text, which shows that the message comes before the data is
    // freed.
    EXPECT_TRUE(sawTextInHandler);
    EXPECT_EQ(TestWindows::Messages(first, {WM_DESTROYCLIPBOARD}), std::vector<UINT>{WM_DESTROYCLIPBOARD});
    EXPECT_EQ(GetClipboardOwner(), second);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // One more than before, for the emptying: neither the conversion to CF_TEXT nor the failed
    // rendering has counted as a change.
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 4);
    CloseClipboard();
}

// Covers a block without a terminator, and data that outlives its owner's window.
TEST(Clipboard, TextIsReadWithinItsBlockAndADestroyedOwnerLeavesItsData)
{
    TestWindows windows;
    HWND owner = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    // Narrow text without a terminator: the wide text made from it stops at the block's end.
    SetClipboardData(CF_TEXT, Block("abcd", 4));
    CloseClipboard();
    DestroyWindow(owner);
    // The owner is cleared with the window, yet the text is still there for the next reader below.
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(wide, nullptr);
    // Four bytes become four characters plus a terminator of their own, which WideText leaves out.
    EXPECT_EQ(WideText(wide), L"abcd");
    CloseClipboard();
}

// Counts live blocks to find both leaks and blocks freed too early.
TEST(Clipboard, OwnsTheBlocksItTakesAndFreesThemWhenEmptied)
{
    using tessel::um::LiveGlobalBlocks;
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // Taken after emptying, so that blocks left by an earlier test do not disturb the differences.
    const size_t start = LiveGlobalBlocks();
    SetClipboardData(CF_UNICODETEXT, Block(L"x", 2 * sizeof(wchar_t)));
    ASSERT_NE(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(LiveGlobalBlocks(), start + 2) << "the block given and the one made from it";
    ASSERT_TRUE(EmptyClipboard());
    // The converted block has to go too, although no caller ever handed it over.
    EXPECT_EQ(LiveGlobalBlocks(), start);
    ASSERT_TRUE(CloseClipboard());

    // A block the closed clipboard refuses stays its caller's.
    HGLOBAL refused = Block("x", 2);
    // The refusal comes before the block is stored, so the count stays one higher until the caller
    // frees it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr);
    EXPECT_EQ(LiveGlobalBlocks(), start + 1);
    GlobalFree(refused);
    EXPECT_EQ(LiveGlobalBlocks(), start);
}

// Checks the lock, size and free rules that the clipboard code relies on, and then the buffer that
// FormatMessageW allocates.
TEST(GlobalMemory, MoveableBlocksLockAndFreedHandlesAreRefused)
{
    HGLOBAL block = GlobalAlloc(GHND, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 16u);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[15], 0) << "GMEM_ZEROINIT";
    EXPECT_NE(static_cast<void*>(bytes), block) << "a moveable block's handle is not its address";
    // FALSE is the normal answer when the last lock is released; the last error of NO_ERROR tells
    // it from a failure.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR)) << "unlocked";
    EXPECT_EQ(GlobalFree(block), nullptr);
    // GlobalFree returns null on success and the handle itself on failure, so the second call
    // reports the stale handle.
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalLock(block), nullptr);

    LPWSTR message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::wstring(message, length), L"Access is denied.\r\n");
    EXPECT_EQ(LocalFree(message), nullptr);
    // A code without a system message gives length 0.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, nullptr, 0, nullptr), 0u);
}

} // namespace
