// The clipboard: opened by one thread at a time, owned by the window that emptied it, data as global memory
// blocks the clipboard then owns, formats announced for rendering on request, CF_TEXT and CF_UNICODETEXT
// synthesised from each other, and a sequence number that counts every change.
#include "Desktop.h"

#include "LastError.h"
#include "Text.h"

#include <algorithm>

using namespace tessel::user32;
using tessel::um::Fail;

namespace
{

// Keeps one process-wide clipboard behind a single mutex and carries the Win32 clipboard calls out
// on it. A caller opens it for its thread, empties it to become owner, stores blocks or null
// announcements, and closes it; reading, enumerating, emptying and setting are refused to a thread
// that has not opened it. Reads return a stored block, convert the other text format on demand, or
// ask the owner to render. Messages to an owner go out with the mutex released, because its window
// procedure may call back in here and the mutex is not recursive; state is therefore looked up
// again afterwards.
struct Entry
{
    UINT format;
    HANDLE data; // null: announced, rendered on request
    // Set for text that GetClipboardData converted itself. Such an entry goes away when the other
    // text format is set anew, while text a program supplied stays.
    bool synthesised = false;
};

// The functions below hold the mutex whenever they touch the other fields. Being open and being
// owned are separate: closing clears the open fields and leaves owner and entries alone.
struct Clipboard
{
    std::mutex mutex;
    // 0 means that nobody has the clipboard open.
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    // Holds at most one entry per format, in the order in which the formats were first added,
    // which is also the order of enumeration.
    std::vector<Entry> entries;
    DWORD sequence = 1;
    // Keyed by the upper-case name, so that names differing in case share one number.
    std::map<std::wstring, UINT> formats;
    UINT nextFormat = 0xC000;
};

Clipboard& TheClipboard()
{
    static Clipboard clipboard;
    return clipboard;
}

// The caller must hold the mutex. The test for 0 keeps a closed clipboard from matching.
bool OpenedByCaller(const Clipboard& clipboard)
{
    return clipboard.openThread != 0 && clipboard.openThread == GetCurrentThreadId();
}

// The pointer leads into the entries vector: adding or erasing an entry can invalidate it, so it
// must not be kept across a message or a change.
Entry* FindEntry(Clipboard& clipboard, UINT format)
{
    auto it = std::find_if(clipboard.entries.begin(), clipboard.entries.end(),
                           [&](const Entry& e) { return e.format == format; });
    return it == clipboard.entries.end() ? nullptr : &*it;
}

// Frees given and synthesised blocks alike, since the clipboard owns both. Announced entries have
// no block and are just dropped.
void FreeAll(Clipboard& clipboard)
{
    for (Entry& e : clipboard.entries)
    {
        if (e.data != nullptr)
            GlobalFree(e.data);
    }
    clipboard.entries.clear();
}

// Reads text from a block, never past its size: up to the first terminator or the end of the block.
template <typename Char> std::basic_string<Char> ReadText(HANDLE block)
{
    // The size is in bytes. Dividing it by the character size drops a partial character at the
    // end, so the search below stays inside the block.
    const SIZE_T size = GlobalSize(block);
    const auto* text = static_cast<const Char*>(GlobalLock(block));
    if (text == nullptr)
        return {};
    const size_t cells = size / sizeof(Char);
    const size_t length = std::find(text, text + cells, Char{0}) - text;
    // The text is copied out while the block is locked, so the result does not depend on the block
    // afterwards.
    std::basic_string<Char> out(text, length);
    GlobalUnlock(block);
    return out;
}

template <typename Char> HANDLE NewTextBlock(const std::basic_string<Char>& text)
{
    // One character more than the text, for the terminator. "café" has 5 bytes in UTF-8 and so
    // gets a block of 6.
    HANDLE block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(Char));
    if (block == nullptr)
        return nullptr;
    auto* target = static_cast<Char*>(GlobalLock(block));
    std::copy(text.begin(), text.end(), target);
    target[text.size()] = 0;
    GlobalUnlock(block);
    return block;
}

// CF_UNICODETEXT from CF_TEXT and the other way round; the narrow code page here is UTF-8.
HANDLE Synthesise(Clipboard& clipboard, UINT format)
{
    if (format == CF_UNICODETEXT)
    {
        Entry* narrow = FindEntry(clipboard, CF_TEXT);
        // A source that is only announced has no text to convert, so the result is null, as it is
        // when there is no source.
        if (narrow == nullptr || narrow->data == nullptr)
            return nullptr;
        return NewTextBlock(tessel::um::Utf8ToWide(ReadText<char>(narrow->data)));
    }
    // The block returned belongs to nobody yet; GetClipboardData stores it as an entry, which
    // makes the clipboard its owner.
    if (format == CF_TEXT)
    {
        Entry* wide = FindEntry(clipboard, CF_UNICODETEXT);
        if (wide == nullptr || wide->data == nullptr)
            return nullptr;
        return NewTextBlock(tessel::um::WideToUtf8(ReadText<wchar_t>(wide->data)));
    }
    return nullptr;
}

} // namespace

namespace tessel::user32
{

// The owner is going away: it renders what it only announced (WM_RENDERALLFORMATS), and the clipboard keeps
// its data without an owner.
void ClipboardOwnerDestroyed(HWND window)
{
    Clipboard& clipboard = TheClipboard();
    // Decided under the lock but acted on after it, since the rendering window will call
    // SetClipboardData, which takes the same mutex.
    bool announced = false;
    {
        std::lock_guard lock(clipboard.mutex);
        if (clipboard.owner != window)
            return;
        announced = std::any_of(clipboard.entries.begin(), clipboard.entries.end(),
                                [](const Entry& e) { return e.data == nullptr; });
    }
    if (announced)
        SendMessageW(window, WM_RENDERALLFORMATS, 0, 0);
    std::lock_guard lock(clipboard.mutex);
    // Checked again because the handler may have emptied the clipboard and changed its owner
    // meanwhile. What is still unrendered is erased, as nobody is left to supply it.
    if (clipboard.owner == window)
    {
        clipboard.owner = nullptr;
        std::erase_if(clipboard.entries, [](const Entry& e) { return e.data == nullptr; });
    }
}

} // namespace tessel::user32

// A second call from the thread that already has it open succeeds and replaces the window; another
// thread gets ERROR_ACCESS_DENIED. The window given here becomes the owner if EmptyClipboard
// follows.
extern "C" BOOL WINAPI OpenClipboard(HWND hWndNewOwner)
{
    if (hWndNewOwner != nullptr && !IsWindow(hWndNewOwner))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    if (clipboard.openThread != 0 && clipboard.openThread != GetCurrentThreadId())
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    clipboard.openThread = GetCurrentThreadId();
    clipboard.openWindow = hWndNewOwner;
    return TRUE;
}

// Data and owner stay as they are, so that others can read the contents and ask for announced
// formats later.
extern "C" BOOL WINAPI CloseClipboard(void)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    if (!OpenedByCaller(clipboard))
        return Fail(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
    clipboard.openThread = 0;
    clipboard.openWindow = nullptr;
    return TRUE;
}

extern "C" BOOL WINAPI EmptyClipboard(void)
{
    Clipboard& clipboard = TheClipboard();
    HWND previous;
    {
        std::lock_guard lock(clipboard.mutex);
        if (!OpenedByCaller(clipboard))
            return Fail(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
        // Copied under the lock, because the message below is sent without it. The old data is
        // still there during that message and is freed afterwards.
        previous = clipboard.owner;
    }
    // The previous owner hears of it first, with the clipboard unlocked: it may call clipboard functions.
    if (previous != nullptr && IsWindow(previous))
        SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
    std::lock_guard lock(clipboard.mutex);
    FreeAll(clipboard);
    // Null when the clipboard was opened without a window; formats announced then have no owner to
    // render them.
    clipboard.owner = clipboard.openWindow;
    ++clipboard.sequence;
    return TRUE;
}

// Takes ownership of the block on success alone; after a failure it still belongs to the caller. A
// null handle announces the format, to be rendered when somebody asks for it.
extern "C" HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem)
{
    if (uFormat == 0)
        return Fail(ERROR_INVALID_PARAMETER, HANDLE{nullptr});
    // GlobalSize returns 0 both for an empty block and for a bad handle. Clearing the last error
    // first lets the next line tell them apart.
    tessel::um::SetLastErrorValue(ERROR_SUCCESS);
    if (hMem != nullptr && GlobalSize(hMem) == 0 && GetLastError() == ERROR_INVALID_HANDLE)
        return Fail(ERROR_INVALID_HANDLE, HANDLE{nullptr});
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    if (!OpenedByCaller(clipboard))
        return Fail(ERROR_CLIPBOARD_NOT_OPEN, HANDLE{nullptr});
    if (Entry* existing = FindEntry(clipboard, uFormat))
    {
        // Setting the same handle again must not free it, or the entry would hold a dead block.
        if (existing->data != nullptr && existing->data != hMem)
            GlobalFree(existing->data);
        existing->data = hMem;
        existing->synthesised = false;
    }
    else
        clipboard.entries.push_back(Entry{uFormat, hMem});
    // Text set anew replaces what was synthesised from the other text format.
    const UINT other = uFormat == CF_TEXT ? CF_UNICODETEXT : uFormat == CF_UNICODETEXT ? CF_TEXT : 0;
    // A conversion of the old text would no longer match the new one. Erasing it makes the next
    // request convert again; a format the program set itself lacks the flag and is kept.
    if (Entry* synthesised = other != 0 ? FindEntry(clipboard, other) : nullptr;
        synthesised && synthesised->synthesised)
    {
        GlobalFree(synthesised->data);
        std::erase_if(clipboard.entries, [&](const Entry& e) { return e.format == other; });
    }
    ++clipboard.sequence;
    // An announcement returns null just as a failure does, so the last error has to show the
    // difference.
    tessel::um::SetLastErrorValue(ERROR_SUCCESS);
    return hMem;
}

// Returns a block that the clipboard still owns: the caller reads it and does not free it.
extern "C" HANDLE WINAPI GetClipboardData(UINT uFormat)
{
    Clipboard& clipboard = TheClipboard();
    HWND owner;
    {
        std::lock_guard lock(clipboard.mutex);
        if (!OpenedByCaller(clipboard))
            return Fail(ERROR_CLIPBOARD_NOT_OPEN, HANDLE{nullptr});
        Entry* entry = FindEntry(clipboard, uFormat);
        if (entry == nullptr)
        {
            HANDLE made = Synthesise(clipboard, uFormat);
            if (made == nullptr)
                return Fail(ERROR_NOT_FOUND, HANDLE{nullptr});
            // Stored so that a second request returns the same block and FreeAll can release it.
            // The sequence number stays, since the contents have not changed in substance.
            clipboard.entries.push_back(Entry{uFormat, made, true});
            return made;
        }
        if (entry->data != nullptr)
            return entry->data;
        owner = clipboard.owner;
    }
    // Announced without data: the owner renders it now, or it stays unavailable.
    if (owner != nullptr && IsWindow(owner))
        SendMessageW(owner, WM_RENDERFORMAT, uFormat, 0);
    // The entry is looked up again, because the rendering may have filled it, moved the vector's
    // contents or removed it.
    std::lock_guard lock(clipboard.mutex);
    Entry* entry = FindEntry(clipboard, uFormat);
    if (entry == nullptr || entry->data == nullptr)
        return Fail(ERROR_NOT_FOUND, HANDLE{nullptr});
    return entry->data;
}

// Needs no open clipboard. An announced format counts as available without being rendered, and
// either text format stands for the other.
extern "C" BOOL WINAPI IsClipboardFormatAvailable(UINT format)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    if (FindEntry(clipboard, format) != nullptr)
        return TRUE;
    if (format == CF_TEXT)
        return FindEntry(clipboard, CF_UNICODETEXT) != nullptr;
    if (format == CF_UNICODETEXT)
        return FindEntry(clipboard, CF_TEXT) != nullptr;
    return FALSE;
}

extern "C" UINT WINAPI EnumClipboardFormats(UINT format)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    if (!OpenedByCaller(clipboard))
        return Fail(ERROR_CLIPBOARD_NOT_OPEN, 0u);
    std::vector<UINT> formats;
    for (const Entry& e : clipboard.entries)
        formats.push_back(e.format);
    // The synthesised text format follows the ones set.
    const bool hasText = std::count(formats.begin(), formats.end(), CF_TEXT) != 0;
    const bool hasWide = std::count(formats.begin(), formats.end(), CF_UNICODETEXT) != 0;
    // Appended to the local list alone; nothing is converted until the format is requested. With
    // CF_UNICODETEXT and a private format set, the walk gives those two, then CF_TEXT, then 0.
    if (hasText && !hasWide)
        formats.push_back(CF_UNICODETEXT);
    if (hasWide && !hasText)
        formats.push_back(CF_TEXT);
    // 0 is both the end of the list and the failure value; a cleared last error marks the end.
    tessel::um::SetLastErrorValue(ERROR_SUCCESS);
    if (format == 0)
        return formats.empty() ? 0 : formats.front();
    auto it = std::find(formats.begin(), formats.end(), format);
    // A format that is not in the list ends the enumeration just as the last one does.
    return it == formats.end() || it + 1 == formats.end() ? 0 : *(it + 1);
}

extern "C" int WINAPI CountClipboardFormats(void)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    const bool hasText = FindEntry(clipboard, CF_TEXT) != nullptr;
    const bool hasWide = FindEntry(clipboard, CF_UNICODETEXT) != nullptr;
    // Two entries with CF_UNICODETEXT among them count as 2 + 1 = 3. Once CF_TEXT has been made
    // and stored the sum is 3 + 0, so reading does not alter the count.
    return static_cast<int>(clipboard.entries.size()) + (hasText != hasWide ? 1 : 0);
}

extern "C" HWND WINAPI GetClipboardOwner(void)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    return clipboard.owner;
}

extern "C" HWND WINAPI GetOpenClipboardWindow(void)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    return clipboard.openWindow;
}

extern "C" DWORD WINAPI GetClipboardSequenceNumber(void)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    return clipboard.sequence;
}

extern "C" UINT WINAPI RegisterClipboardFormatW(LPCWSTR lpszFormat)
{
    if (lpszFormat == nullptr || lpszFormat[0] == 0)
        return Fail(ERROR_INVALID_PARAMETER, 0u);
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    const std::wstring key = tessel::um::UpperCase(lpszFormat);
    // An existing name leaves the map and the counter alone and gets its old number; the first new
    // name gets 0xC000, the next 0xC001.
    auto [it, added] = clipboard.formats.try_emplace(key, clipboard.nextFormat);
    if (added)
        ++clipboard.nextFormat;
    return it->second;
}
