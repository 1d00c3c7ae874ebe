/*
 * Checks the clipboard's writing, reading, cache and routing of edit requests through the Win32
 * clipboard calls. A typical test stores an object with SetText, inspects the raw blocks with
 * ReadFormat or replaces them with one of the OtherProgram helpers, then asks GetText what it sees
 * now. Comparing pointers shows that the cached object came back, while comparing text shows that
 * the clipboard was read. One fixture runs without a real window, so the clipboard has no owner;
 * the derived one adds two windows, so ownership and its loss can be tested.
 */
#include "app/Clipboard.h"

#include "app/FakeWindowOSServices.h"
#include "app/OSWindow.h"
#include "app/TestApplication.h"
#include "foundation/TaggableObject.h"
#include "render/RecordingRenderer.h"

#include <tessel/um/Control.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// A control that performs the edits it is asked for and records them.
class EditTarget : public LControl
{
public:
    EditTarget(const RCPtr<LControl>& parent, const WString& name, bool commandTarget)
        : LControl(parent, name, true), commandTarget(commandTarget)
    {
    }

    bool IsCommandTarget() const override { return commandTarget; }
    // Refusing just this one operation lets a test see that the clipboard asks before it performs:
    // a delete request must leave no entry in edits.
    bool CanPerformEdit(std::int32_t operation) const override { return operation != LClipboard::EditDelete; }
    std::int32_t PerformEdit(std::int32_t operation) override
    {
        edits.push_back(operation);
        // Zero differs from the 1 that the clipboard's PerformEdit answers when it finds no
        // target.
        return 0;
    }

    bool commandTarget;
    std::vector<std::int32_t> edits;
};

// Copies the whole block, terminator included, so tests can check exact sizes. The result is empty
// both when the clipboard cannot be opened and when the format is absent.
std::vector<std::uint8_t> ReadFormat(UINT format)
{
    std::vector<std::uint8_t> bytes;
    if (!OpenClipboard(nullptr))
    {
        return bytes;
    }
    // The handle stays the clipboard's property: it is unlocked after the copy but must not be
    // freed.
    if (HANDLE block = GetClipboardData(format))
    {
        const auto* data = static_cast<const std::uint8_t*>(GlobalLock(block));
        bytes.assign(data, data + GlobalSize(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return bytes;
}

// Another program (its window, or none) puts a block of the bytes on the clipboard as the format.
void OtherProgramSets(UINT format, const void* bytes, std::size_t size, HWND owner = nullptr)
{
    ASSERT_TRUE(OpenClipboard(owner));
    // Emptying makes the window that opened the clipboard its owner (none for null) and tells the
    // previous owner that it lost the contents.
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    // An empty vector may hand over a null pointer, so a block of size zero is neither locked nor
    // copied into.
    if (size > 0)
    {
        std::memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
    }
    // Once this succeeds the system owns the block, so it is not freed here.
    EXPECT_TRUE(SetClipboardData(format, block));
    CloseClipboard();
}

// UTF-16 units as the clipboard holds them, one unit per WCHAR.
std::vector<WCHAR> Units(std::u16string_view text, bool terminated = true)
{
    // A surrogate pair stays two units. Leaving out the terminator lets a test build a block whose
    // end is the sole limit of the text.
    std::vector<WCHAR> units(text.begin(), text.end());
    if (terminated)
    {
        units.push_back(0);
    }
    return units;
}

void OtherProgramCopies(std::u16string_view text, HWND owner = nullptr)
{
    const std::vector<WCHAR> units = Units(text);
    OtherProgramSets(CF_UNICODETEXT, units.data(), units.size() * sizeof(WCHAR), owner);
}

// Another program announces the private format, as another instance of this program would.
void OtherProgramAnnouncesThePrivateFormat(HWND owner)
{
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    // A null handle announces the format without data. The call returns the handle it was given,
    // so its null result says nothing about success and is not checked.
    SetClipboardData(LClipboard::PrivateFormat, nullptr);
    CloseClipboard();
}

// Null becomes a visible text, so a comparison can tell missing content from an empty string
// without dereferencing null.
WString TextOf(const ConstRCPtr<LRefCountedObject>& content)
{
    return content ? content->ToString() : WString(L"(null)");
}

class ClipboardTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // Tests that create no root window leave this null and have nothing to detach.
        if (window)
        {
            window->SetRootControl(RCPtr<LControl>());
            app->RemoveRootWindow(window);
        }
    }

    RCPtr<TestApplication> app = TestApplication::Create();
    // Refers to an object reached through app, so app has to be declared first.
    const LClipboard& clipboard = *app->GetClipboard();
    // The root window is given this object's address. Declared before window, it is destroyed
    // after it.
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window;
};

TEST_F(ClipboardTest, CopiesTextInBothFormatsAndCachesIt)
{
    const ConstRCPtr<LRefCountedObject> text(MakeStringTag(WString(L"Gr\u00fc\u00dfe")));
    ASSERT_EQ(clipboard.SetText(text), 0);
    const std::vector<std::uint8_t> unicode = ReadFormat(CF_UNICODETEXT);
    // Five letters and the terminator make six units.
    ASSERT_EQ(unicode.size(), 6 * sizeof(WCHAR));
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(unicode.data())[1], L'r');
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(unicode.data())[5], 0);
    const std::vector<std::uint8_t> narrow = ReadFormat(CF_TEXT);
    // In UTF-8 the two non-ASCII letters take two bytes each: 3 + 2 * 2 + 1 for the zero is 8. The
    // literal is split because an "e" right after \x9F would be read as another hex digit.
    EXPECT_EQ(std::string(narrow.begin(), narrow.end()), std::string("Gr\xC3\xBC\xC3\x9F"
                                                                     "e",
                                                                     8))
        << "UTF-8";
    EXPECT_EQ(clipboard.GetText().Get(), text.Get()) << "the same object, from the cache";

    // An empty string is still content: each format gets a block holding just its terminator. A
    // null object is the case that writes nothing.
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(WString()))), 0);
    EXPECT_EQ(ReadFormat(CF_UNICODETEXT).size(), sizeof(WCHAR));
    EXPECT_EQ(ReadFormat(CF_TEXT).size(), 1u);
}

TEST_F(ClipboardTest, ReadsWhatAnotherProgramPutThere)
{
    clipboard.SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(WString(L"ours"))));
    OtherProgramCopies(u"theirs");
    // The window hears that the clipboard changed hands.
    EXPECT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>()), 0);
    // SetText with null must leave the clipboard itself alone, or the other program's text would
    // be gone by now.
    EXPECT_EQ(TextOf(clipboard.GetText()), WString(L"theirs"));
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(WString(L"again")))), 0);
    EXPECT_EQ(TextOf(clipboard.GetText()), WString(L"again"));

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    // The cached "again" must not come back, although nobody called SetText(null) after the
    // clipboard was emptied.
    EXPECT_FALSE(clipboard.GetText()) << "no text on the clipboard";
}

TEST_F(ClipboardTest, KeepsOtherObjectsInsideTheProgram)
{
    const RCPtr<LStringTable> object = LStringTable::Create();
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(object.Get())), 0);
    // An object that is not a string is merely announced in the private format. The object itself
    // comes back by pointer from the cache, as the next lines check.
    EXPECT_TRUE(IsClipboardFormatAvailable(LClipboard::PrivateFormat));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(clipboard.GetText().Get(), object.Get());
    // No SetText(null) follows here, so GetText has to notice the change by itself and drop the
    // object.
    OtherProgramCopies(u"plain");
    EXPECT_EQ(TextOf(clipboard.GetText()), WString(L"plain"));
}

TEST_F(ClipboardTest, HandsEditRequestsToTheFocusedControlsCommandTarget)
{
    // This subscribes to the edit requests, so it has to come before the first post.
    ASSERT_EQ(clipboard.Initialize(), 0);
    EXPECT_TRUE(clipboard.IsInitialized());
    // Posts one request and runs one idle pass, so that the request has been handled before the
    // next check.
    const auto post = [this](const wchar_t* name)
    {
        app->GetMainNotificationCenter()->Post(LNotification::Create(name, RCPtr<LRefCountedObject>()));
        app->OnIdle(false);
    };
    post(L"NID_EDIT_COPY_REQ"); // no window: nothing happens
    EXPECT_EQ(clipboard.PerformEdit(LClipboard::EditCopy), 1);

    window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    app->AddRootWindow(window);
    osWindow.active = true;
    const RCPtr<EditTarget> box(new EditTarget(RCPtr<LControl>(), L"box", true));
    // Focus will go to this child, which is not a command target, so the requests have to climb to
    // its parent.
    const RCPtr<EditTarget> inner(new EditTarget(box, L"inner", false));
    window->SetRootControl(box);
    EXPECT_EQ(clipboard.PerformEdit(LClipboard::EditCopy), 1) << "no focused control";

    window->SetFocusedControl(inner);
    EXPECT_TRUE(clipboard.CanPerformEdit(LClipboard::EditPaste));
    EXPECT_FALSE(clipboard.CanPerformEdit(LClipboard::EditDelete));
    post(L"NID_EDIT_CUT_REQ");
    post(L"NID_EDIT_COPY_REQ");
    post(L"NID_EDIT_PASTE_REQ");
    post(L"NID_EDIT_DELETE_REQ"); // the target cannot delete
    // Cut, copy and paste arrive as 1, 2 and 3 in the order they were posted. Delete is missing
    // because the box refuses it in CanPerformEdit.
    EXPECT_EQ(box->edits, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(inner->edits.empty());

    // The focused control is unchanged, so the active flag alone turns the answer to false.
    osWindow.active = false;
    EXPECT_FALSE(clipboard.CanPerformEdit(LClipboard::EditPaste)) << "no active window";
}

TEST_F(ClipboardTest, RoundTripsTextWithSurrogatePairs)
{
    // "a", U+1F600, U+10437, "z": two surrogate pairs.
    const std::u16string_view text = u"a\U0001F600\U00010437z";
    // One unit for each letter and two for each pair give six. Assign gets the count, so no
    // terminator is needed.
    const std::vector<WCHAR> units = Units(text, false);
    WString wide;
    wide.Assign(units.data(), static_cast<std::int32_t>(units.size()));
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(wide))), 0);

    const std::vector<std::uint8_t> unicode = ReadFormat(CF_UNICODETEXT);
    ASSERT_EQ(unicode.size(), 7 * sizeof(WCHAR)) << "six units and the terminator";
    EXPECT_EQ(std::memcmp(unicode.data(), Units(text).data(), unicode.size()), 0);
    const std::vector<std::uint8_t> narrow = ReadFormat(CF_TEXT);
    // Each pair must become one four-byte sequence: 1 + 4 + 4 + 1 and the zero make 11. Converting
    // the halves separately would give three bytes for each half, 15 in all.
    EXPECT_EQ(std::string(narrow.begin(), narrow.end()),
              std::string("a\xF0\x9F\x98\x80\xF0\x90\x90\xB7z", 11))
        << "UTF-8 of the pairs, then the zero";

    // The same text from another program comes back unit for unit.
    OtherProgramCopies(text);
    const ConstRCPtr<LRefCountedObject> read = clipboard.GetText();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ToString(), wide);
}

TEST_F(ClipboardTest, ReadsTextOnlyWithinItsBlock)
{
    const struct
    {
        std::vector<WCHAR> units;
        const wchar_t* text;
    } cases[] = {
        {Units(u"abc", false), L"abc"},       // no terminator: the block's end ends it
        {{L'a', L'b', 0, L'c', L'd'}, L"ab"}, // the first terminator ends it
        {{}, L""},
    };
    // The last case is a block of size zero. It must read as an empty string and not as null,
    // which TextOf would turn into "(null)".
    for (const auto& c : cases)
    {
        OtherProgramSets(CF_UNICODETEXT, c.units.data(), c.units.size() * sizeof(WCHAR));
        EXPECT_EQ(TextOf(clipboard.GetText()), WString(c.text)) << c.units.size();
    }
}

TEST(ClipboardWithoutApplication, ARefusedRegistrationLeavesInitializeAsAFailedResult)
{
    // Without the application there is no source to subscribe to: the first request is refused.
    const ConstRCPtr<LClipboard> clipboard = LClipboard::Create();
    try
    {
        clipboard->Initialize();
        ADD_FAILURE() << "no exception";
    }
    catch (const FailedResultException& error)
    {
        // The whole message is compared, site and number included, so changing any part of it in
        // Initialize fails this test. 80070057 is the invalid-argument code.
        EXPECT_EQ(std::string(error.what()), "Failed Result : VOSKRESULT = 80070057 : "
                                             "Vosk::LClipboard::Initialize : System\\ClipBoard : Line 41");
    }
    // The exception must leave the object uninitialized, not half subscribed and marked as ready.
    EXPECT_FALSE(clipboard->IsInitialized());
}

TEST_F(ClipboardTest, AClipboardHeldOpenElsewhereLeavesTheCacheForTheNextRead)
{
    const ConstRCPtr<LRefCountedObject> ours(MakeStringTag(WString(L"ours")));
    ASSERT_EQ(clipboard.SetText(ours), 0);
    OtherProgramCopies(u"theirs");
    std::promise<void> opened;
    std::promise<void> release;
    // A second thread keeps the clipboard open until it is released. Waiting for opened makes sure
    // that it really holds the clipboard before the checks below run.
    std::thread holder(
        [&]
        {
            OpenClipboard(nullptr);
            opened.set_value();
            release.get_future().wait();
            CloseClipboard();
        });
    opened.get_future().wait();
    // With the clipboard out of reach, the stale object is returned. That read must not count as
    // up to date, or the last check would get "ours" again.
    EXPECT_EQ(clipboard.GetText().Get(), ours.Get()) << "not readable now";
    EXPECT_EQ(clipboard.SetText(ours), VOSK_E_FAIL);
    // The release has to come before the join, because the holder waits for it and the join would
    // never return.
    release.set_value();
    holder.join();
    EXPECT_EQ(TextOf(clipboard.GetText()), WString(L"theirs")) << "read once it could be opened";
}

// A previous owner that closes the clipboard when told it lost it, in the middle of the new owner's copy.
LRESULT CALLBACK ClosingOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROYCLIPBOARD)
    {
        // The message arrives while the new owner is between emptying and filling the clipboard.
        // Closing it here makes the SetClipboardData calls that follow fail.
        CloseClipboard();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ClipboardTest, BlocksTheClipboardRefusesAreFreed)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ClosingOwnerProc;
    windowClass.lpszClassName = L"TesselClosingOwner";
    RegisterClassW(&windowClass);
    const HWND rude = CreateWindowExW(0, L"TesselClosingOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
    ASSERT_NE(rude, nullptr);
    // Opening and emptying with this window makes it the owner, so the next program to empty the
    // clipboard sends it the message.
    ASSERT_TRUE(OpenClipboard(rude));
    ASSERT_TRUE(EmptyClipboard());
    CloseClipboard();

    // A block that SetClipboardData refuses still belongs to the caller. Equal counts before and
    // after show that SetText freed what it had allocated.
    const std::size_t blocks = tessel::um::LiveGlobalBlocks();
    EXPECT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(WString(L"lost")))), VOSK_E_FAIL);
    EXPECT_EQ(tessel::um::LiveGlobalBlocks(), blocks) << "neither text block was kept";
    DestroyWindow(rude);
}

// The program with one real window, whose root window the application knows.
class ClipboardWindowTest : public ClipboardTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            ours->CreateEx(0, AfxRegisterWndClass(0), L"ours", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
        ours->AttachRenderer(RecordingRenderer::Create());
        // A second window gives the "other program" an owner handle that differs from ours.
        other = CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(other, nullptr);
    }
    // Replaces the base cleanup without calling it: the base's window stays null in these tests.
    void TearDown() override
    {
        ours->DestroyWindow(); // leaves the application's root windows
        DestroyWindow(other);
    }

    OSWindow* ours = new OSWindow();
    HWND other = nullptr;
};

TEST_F(ClipboardWindowTest, ACopyThatTakesTheClipboardFromOurOwnWindowKeepsTheNewContent)
{
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(WString(L"first")))), 0);
    // The next copy must find our own window as the previous owner, otherwise no loss message
    // would reach it.
    EXPECT_EQ(GetClipboardOwner(), ours->m_hWnd);
    // Emptying the clipboard tells our window that it lost it, inside this SetText; the window's
    // SetText(null) must not drop the new content.
    const ConstRCPtr<LRefCountedObject> second(MakeStringTag(WString(L"second")));
    ASSERT_EQ(clipboard.SetText(second), 0);
    // The pointer shows that the cache survived, and the block read next shows that the clipboard
    // holds the new text: six letters and the zero, 7 bytes.
    EXPECT_EQ(clipboard.GetText().Get(), second.Get());
    const std::vector<std::uint8_t> narrow = ReadFormat(CF_TEXT);
    EXPECT_EQ(std::string(narrow.begin(), narrow.end()), std::string("second", 7));
}

TEST_F(ClipboardWindowTest, AnotherProgramTakingTheClipboardReplacesOurContent)
{
    const RCPtr<LStringTable> object = LStringTable::Create();
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(object.Get())), 0);
    EXPECT_EQ(clipboard.GetText().Get(), object.Get()) << "our window owns the private format";

    // Taking ownership with the other window also sends our window the loss message, unlike the
    // tests without windows.
    OtherProgramCopies(u"theirs", other);
    EXPECT_EQ(TextOf(clipboard.GetText()), WString(L"theirs"));
    const ConstRCPtr<LRefCountedObject> again(MakeStringTag(WString(L"ours again")));
    ASSERT_EQ(clipboard.SetText(again), 0);
    EXPECT_EQ(clipboard.GetText().Get(), again.Get());
}

TEST_F(ClipboardWindowTest, AnotherOwnersPrivateFormatIsNotOurContent)
{
    const RCPtr<LStringTable> object = LStringTable::Create();
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(object.Get())), 0);

    // Another instance announces the private format for an object of its own.
    OtherProgramAnnouncesThePrivateFormat(other);
    // The private format is available again, but under another owner. Looking at the format alone
    // would wrongly return our cached object.
    EXPECT_FALSE(clipboard.GetText()) << "nothing this program can read";

    // The clipboard changes while our window keeps it and the private format: the object is still ours.
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(object.Get())), 0);
    // Opened without being emptied, the clipboard keeps its owner and formats, and adding a block
    // merely marks it as changed. A change alone must therefore not discard the object.
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    SetClipboardData(RegisterClipboardFormatW(L"Tessel Test Data"), block);
    CloseClipboard();
    EXPECT_EQ(clipboard.GetText().Get(), object.Get());
}

TEST_F(ClipboardTest, WithoutAWindowAnotherProgramsPrivateFormatIsNotOurContent)
{
    // Written with no window, the clipboard has no owner and no window hears that it changed hands.
    const RCPtr<LStringTable> object = LStringTable::Create();
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(object.Get())), 0);
    // The owner is null now and stays null after the other program's write, so comparing owners
    // cannot tell the two apart. Here the change itself has to count.
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(clipboard.GetText().Get(), object.Get()) << "unchanged since we wrote it";
    OtherProgramAnnouncesThePrivateFormat(nullptr);
    EXPECT_FALSE(clipboard.GetText());
}

} // namespace
} // namespace Vosk
