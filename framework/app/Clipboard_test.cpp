#include "app/Clipboard.h"

#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "foundation/TaggableObject.h"
#include "render/RecordingRenderer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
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
    bool CanPerformEdit(std::int32_t operation) const override { return operation != LClipboard::EditDelete; }
    std::int32_t PerformEdit(std::int32_t operation) override
    {
        edits.push_back(operation);
        return 0;
    }

    bool commandTarget;
    std::vector<std::int32_t> edits;
};

std::vector<std::uint8_t> ReadFormat(UINT format)
{
    std::vector<std::uint8_t> bytes;
    if (!OpenClipboard(nullptr))
    {
        return bytes;
    }
    if (HANDLE block = GetClipboardData(format))
    {
        const auto* data = static_cast<const std::uint8_t*>(GlobalLock(block));
        bytes.assign(data, data + GlobalSize(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return bytes;
}

// Another program puts its own text on the clipboard.
void OtherProgramCopies(const char16_t* text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    wchar_t* data = static_cast<wchar_t*>(GlobalLock(block));
    for (std::size_t i = 0; i * sizeof(WCHAR) < bytes; ++i)
    {
        data[i] = static_cast<wchar_t>(text[i]);
    }
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

WString TextOf(const ConstRCPtr<LRefCountedObject>& content)
{
    return content ? content->ToString() : WString(L"(null)");
}

class ClipboardTest : public testing::Test
{
protected:
    void TearDown() override
    {
        if (window)
        {
            window->SetRootControl(RCPtr<LControl>());
            app->RemoveRootWindow(window);
        }
    }

    RCPtr<TestApplication> app = TestApplication::Create();
    const LClipboard& clipboard = *app->GetClipboard();
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window;
};

TEST_F(ClipboardTest, CopiesTextInBothFormatsAndCachesIt)
{
    const ConstRCPtr<LRefCountedObject> text(MakeStringTag(WString(L"Gr\u00fc\u00dfe")));
    ASSERT_EQ(clipboard.SetText(text), 0);
    const std::vector<std::uint8_t> unicode = ReadFormat(CF_UNICODETEXT);
    ASSERT_EQ(unicode.size(), 6 * sizeof(WCHAR));
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(unicode.data())[1], L'r');
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(unicode.data())[5], 0);
    const std::vector<std::uint8_t> narrow = ReadFormat(CF_TEXT);
    EXPECT_EQ(std::string(narrow.begin(), narrow.end()), std::string("Gr\xC3\xBC\xC3\x9F"
                                                                     "e",
                                                                     8))
        << "UTF-8";
    EXPECT_EQ(clipboard.GetText().Get(), text.Get()) << "the same object, from the cache";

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
    EXPECT_EQ(TextOf(clipboard.GetText()), WString(L"theirs"));
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(WString(L"again")))), 0);
    EXPECT_EQ(TextOf(clipboard.GetText()), WString(L"again"));

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(clipboard.GetText()) << "no text on the clipboard";
}

TEST_F(ClipboardTest, KeepsOtherObjectsInsideTheProgram)
{
    const RCPtr<LStringTable> object = LStringTable::Create();
    ASSERT_EQ(clipboard.SetText(ConstRCPtr<LRefCountedObject>(object.Get())), 0);
    EXPECT_TRUE(IsClipboardFormatAvailable(LClipboard::PrivateFormat));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(clipboard.GetText().Get(), object.Get());
    OtherProgramCopies(u"plain");
    EXPECT_EQ(TextOf(clipboard.GetText()), WString(L"plain"));
}

TEST_F(ClipboardTest, HandsEditRequestsToTheFocusedControlsCommandTarget)
{
    ASSERT_EQ(clipboard.Initialize(), 0);
    EXPECT_TRUE(clipboard.IsInitialized());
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
    EXPECT_EQ(box->edits, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(inner->edits.empty());

    osWindow.active = false;
    EXPECT_FALSE(clipboard.CanPerformEdit(LClipboard::EditPaste)) << "no active window";
}

} // namespace
} // namespace Vosk
