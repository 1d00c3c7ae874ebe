/*
 * Passes edit requests to the focused control and moves content between the framework and the
 * Windows clipboard. Initialize registers four handlers; a notification then enters through
 * Receive, is dispatched to one of them and ends in PerformEdit, which looks up the command target
 * anew. GetText and SetText share a cached object and a clipboard sequence number: while the
 * system's number equals the stored one, the cached object is the answer. A read or write that
 * opened the clipboard stores the number again after closing it.
 */
#include "app/Clipboard.h"

#include "app/FrameworkApp.h"
#include "controls/Control.h"
#include "foundation/TaggableObject.h"
#include "foundation/Exception.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace Vosk
{
namespace
{

constexpr std::string_view Source = "System\\ClipBoard";

// The window that owns what the program puts on the clipboard: the first root window's.
HWND ClipboardWindow()
{
    // The application, its first root window or that window's OS window may be absent, and each
    // case gives null. Emptying a clipboard opened with null leaves it without an owner, so
    // OwnedByThisProgram then answers false.
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    const RCPtr<LRootWindow> window =
        application != nullptr ? application->GetRootWindow(0) : RCPtr<LRootWindow>();
    return window && window->GetOSWindow() != nullptr ? window->GetOSWindow()->GetWindowHandle() : nullptr;
}

// Whether the clipboard's owner is one of the program's windows, so that the private format on it is ours.
// A clipboard emptied without a window has no owner: its private format may be anyone's.
bool OwnedByThisProgram()
{
    const HWND owner = GetClipboardOwner();
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (owner == nullptr || application == nullptr)
    {
        return false;
    }
    // All root windows are compared, not just the first, because the window that was first at the
    // time of writing may have another index now.
    for (std::int32_t i = 0; i < application->GetRootWindowCount(); ++i)
    {
        const RCPtr<LRootWindow> window = application->GetRootWindow(i);
        if (window && window->GetOSWindow() != nullptr && window->GetOSWindow()->GetWindowHandle() == owner)
        {
            return true;
        }
    }
    return false;
}

// The text of a locked block, never read past the block's size: up to the first terminator or the end of the
// block, whichever comes first.
StringT<wchar_t, char> BlockText(const void* data, SIZE_T size, bool unicode)
{
    StringT<wchar_t, char> text;
    if (unicode)
    {
        const auto* units = static_cast<const wchar_t*>(data);
        // An odd last byte is dropped: 7 bytes give 3 units.
        const SIZE_T count = size / sizeof(WCHAR);
        SIZE_T length = 0;
        // The count is tested before the unit is read, so a block without a terminator ends the
        // loop at its size.
        while (length < count && units[length] != 0)
        {
            ++length;
        }
        if (length > 0)
        {
            text.Assign(units, static_cast<std::int32_t>(length));
        }
    }
    else
    {
        // Decoding stops at the first zero byte within the length.
        text.AssignUTF8(static_cast<const std::uint8_t*>(data), static_cast<std::int32_t>(size));
    }
    return text;
}

// The command target of the focused control of the active root window, or null.
RCPtr<LControl> CommandTarget()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    const RCPtr<LRootWindow> window =
        application != nullptr ? application->GetActiveRootWindow() : RCPtr<LRootWindow>();
    if (!window || !window->GetFocusedControl())
    {
        return RCPtr<LControl>();
    }
    // The focused control may name another control as its target. Null and a control that is no
    // command target both end as null, so callers need one test only.
    RCPtr<LControl> target = window->GetFocusedControl()->GetCommandTarget();
    return target && target->IsCommandTarget() ? target : RCPtr<LControl>();
}

// Copies bytes into a new movable block and hands it to the clipboard; false when any step failed.
bool SetClipboardBlock(UINT format, const void* bytes, SIZE_T size)
{
    // The clipboard takes movable memory, which is a handle and must be locked to get an address.
    // Both text formats count their terminator, so the size is at least 1.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr)
    {
        return false;
    }
    void* data = GlobalLock(block);
    if (data == nullptr)
    {
        GlobalFree(block);
        return false;
    }
    std::memcpy(data, bytes, size);
    GlobalUnlock(block);
    // On success the system owns the block, and it must not be freed or written here any more. On
    // failure it is still ours, hence the GlobalFree. The clipboard must be open in this program
    // at this point.
    if (SetClipboardData(format, block) == nullptr)
    {
        GlobalFree(block);
        return false;
    }
    return true;
}

} // namespace

VOSKRESULT LClipboard::Initialize() const
{
    try
    {
        // The service is shared as const, but the handler calls non-const member functions, hence
        // the cast.
        m_handler = LNotificationHandler<LClipboard>::Create(const_cast<LClipboard*>(this));
        const LFrameworkApp* application = LFrameworkApp::GetInstance();
        const ConstRCPtr<LNotificationDistributor> source(
            application != nullptr ? application->GetMainNotificationCenter().Get() : nullptr);
        const struct
        {
            const wchar_t* name;
            LNotificationHandler<LClipboard>::Method method;
            int line;
        } requests[] = {{L"NID_EDIT_CUT_REQ", &LClipboard::OnCut, 41},
                        {L"NID_EDIT_COPY_REQ", &LClipboard::OnCopy, 42},
                        {L"NID_EDIT_PASTE_REQ", &LClipboard::OnPaste, 43},
                        {L"NID_EDIT_DELETE_REQ", &LClipboard::OnDelete, 44}};
        for (const auto& request : requests)
        {
            // The first refused registration ends the loop with an exception, and m_initialized is
            // not set by this call.
            ThrowIfFailed(m_handler->Register(request.method, source, request.name, 0),
                          RaiseSite{"Vosk::LClipboard::Initialize", Source, request.line});
        }
    }
    catch (const std::runtime_error&)
    {
        return VOSK_E_FAIL;
    }
    // Set last: until all four requests are registered, Receive answers 0 and dispatches nothing.
    m_initialized = true;
    return VOSK_S_OK;
}

std::int32_t LClipboard::Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification)
{
    if (!m_handler || !m_initialized)
    {
        return 0;
    }
    return m_handler->Dispatch(distributor, notification);
}

VOSKRESULT LClipboard::RemoveNotificationHandler(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                 const wchar_t* name)
{
    if (m_handler)
    {
        m_handler->Unregister(distributor, name);
    }
    return LNotificationClient::Unregister(distributor, name);
}

std::int32_t LClipboard::OnCut(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    // The answer of PerformEdit is dropped: this handler and the three below return 1 whether or
    // not a control acted.
    PerformEdit(EditCut);
    return 1;
}

std::int32_t LClipboard::OnCopy(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    PerformEdit(EditCopy);
    return 1;
}

std::int32_t LClipboard::OnPaste(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    PerformEdit(EditPaste);
    return 1;
}

std::int32_t LClipboard::OnDelete(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    PerformEdit(EditDelete);
    return 1;
}

bool LClipboard::CanPerformEdit(std::int32_t operation) const
{
    const RCPtr<LControl> target = CommandTarget();
    return target && target->CanPerformEdit(operation);
}

std::int32_t LClipboard::PerformEdit(std::int32_t operation) const
{
    // One lookup serves both the question and the action, so the control that agreed is the one
    // that acts.
    const RCPtr<LControl> target = CommandTarget();
    return target && target->CanPerformEdit(operation) ? target->PerformEdit(operation) : 1;
}

ConstRCPtr<LRefCountedObject> LClipboard::GetText() const
{
    // The private format stands for the cached object only while one of our windows owns the clipboard:
    // another program (or another instance of this one) may announce it too.
    if (GetClipboardSequenceNumber() == m_sequenceNumber ||
        (IsClipboardFormatAvailable(PrivateFormat) && OwnedByThisProgram()))
    {
        return m_content;
    }
    // UTF-16 text is preferred; CF_TEXT is read only when there is none.
    const bool unicode = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
    if (!unicode && !IsClipboardFormatAvailable(CF_TEXT))
    {
        // The sequence number is not stored here, so the next call looks at the formats again,
        // without opening the clipboard.
        m_content = ConstRCPtr<LRefCountedObject>();
        return m_content;
    }
    if (!OpenClipboard(ClipboardWindow()))
    {
        // The sequence number stays, so the next call tries again.
        return m_content;
    }
    ConstRCPtr<LRefCountedObject> content;
    // The block belongs to the clipboard: it is never freed here, and its text must be copied out
    // before CloseClipboard.
    HANDLE block = GetClipboardData(unicode ? CF_UNICODETEXT : CF_TEXT);
    const void* data = block != nullptr ? GlobalLock(block) : nullptr;
    if (data != nullptr)
    {
        // GlobalSize may be larger than the text, since allocation can round up, so BlockText also
        // looks for the terminator.
        content = MakeStringTag(BlockText(data, GlobalSize(block), unicode));
        GlobalUnlock(block);
    }
    CloseClipboard();
    // A block that could not be read leaves null here, and because the number is stored too, it is
    // not read again until the clipboard changes.
    m_content = content;
    m_sequenceNumber = GetClipboardSequenceNumber();
    return m_content;
}

VOSKRESULT LClipboard::SetText(const ConstRCPtr<LRefCountedObject>& content) const
{
    // Emptying the clipboard sends a message to its previous owner, which may be a window of this
    // program, so a second SetText can arrive while the first is running.
    if (m_busy)
    {
        return 1;
    }
    m_busy = true;
    m_content = content;
    VOSKRESULT result = VOSK_S_OK;
    // Null content only clears the cached object; the system clipboard is not opened.
    if (content)
    {
        const auto* text = dynamic_cast<const LStringTag*>(content.Get());
        result = text != nullptr ? WriteText(*text) : WritePrivateFormat();
    }
    m_busy = false;
    return result;
}

VOSKRESULT LClipboard::WriteText(const StringT<wchar_t, char>& text) const
{
    if (!OpenClipboard(ClipboardWindow()))
    {
        return VOSK_E_FAIL;
    }
    VOSKRESULT result = VOSK_E_FAIL;
    // Emptying makes the window given to OpenClipboard the owner and removes the old formats, so
    // it has to come before the new data.
    if (EmptyClipboard())
    {
        // The terminator is part of the block: "ab" takes 3 units, 6 bytes in UTF-16 and 3 in
        // UTF-8. CF_TEXT is tried even when CF_UNICODETEXT failed, but success needs both.
        const SIZE_T units = static_cast<SIZE_T>(text.GetLength()) + 1;
        const bool unicode = SetClipboardBlock(CF_UNICODETEXT, text.GetChars(), units * sizeof(WCHAR));
        const StringT<char, wchar_t> utf8 = text.ToUTF8();
        const bool narrow =
            SetClipboardBlock(CF_TEXT, utf8.GetChars(), static_cast<SIZE_T>(utf8.GetLength()) + 1);
        result = unicode && narrow ? VOSK_S_OK : VOSK_E_FAIL;
    }
    CloseClipboard();
    // Stored even after a failure, because emptying has already changed the clipboard.
    m_sequenceNumber = GetClipboardSequenceNumber();
    return result;
}

VOSKRESULT LClipboard::WritePrivateFormat() const
{
    if (!OpenClipboard(ClipboardWindow()))
    {
        return VOSK_E_FAIL;
    }
    VOSKRESULT result = VOSK_E_FAIL;
    if (EmptyClipboard())
    {
        // SetClipboardData returns the handle it was given, so with a null handle success and
        // failure look alike. The last error is therefore cleared first and read straight after
        // the call, before another system call can change it.
        SetLastError(0);
        SetClipboardData(PrivateFormat, nullptr);
        result = GetLastError() != 0 ? VOSK_E_FAIL : VOSK_S_OK;
    }
    CloseClipboard();
    m_sequenceNumber = GetClipboardSequenceNumber();
    return result;
}

} // namespace Vosk
