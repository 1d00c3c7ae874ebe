// LTextBox's input: keys and typed characters, mouse placement and selection, focus with its validation, and
// the edit commands with their context menu.
#include "controls/TextBox.h"

#include "app/Clipboard.h"
#include "app/FrameworkApp.h"
#include "app/KeyCode.h"
#include "app/RootWindow.h"
#include "app/StringTable.h"
#include "controls/ControlParams.h"
#include "foundation/CursorNames.h"
#include "foundation/TaggableObject.h"

#include <cwctype>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Two condition bits count as one held state. Passing from pressed to dragging therefore neither
// raises nor drops it: Fell needs both bits gone, so the release is seen once, at the end of a
// drag.
constexpr std::uint32_t LeftHeld = ConditionLeftPressed | ConditionLeftDrag;
// Modifier words of the pointer parameters.
constexpr std::uint32_t PointerCtrl = 0x1;
constexpr std::uint32_t PointerShift = 0x8;

constexpr std::uint32_t VkBack = 0x08;
constexpr std::uint32_t VkReturn = 0x0D;
constexpr std::uint32_t VkSpace = 0x20;
constexpr std::uint32_t VkEnd = 0x23;
constexpr std::uint32_t VkHome = 0x24;
constexpr std::uint32_t VkLeft = 0x25;
constexpr std::uint32_t VkUp = 0x26;
constexpr std::uint32_t VkRight = 0x27;
constexpr std::uint32_t VkDown = 0x28;
constexpr std::uint32_t VkDelete = 0x2E;
constexpr wchar_t TabCharacter = 9;

// The code word of a key going down with the modifiers.
constexpr std::uint32_t Down(std::uint32_t virtualKey, std::uint32_t modifiers = 0)
{
    // The virtual key sits in bits 16 and up, with the modifier flags beside it. Being constexpr,
    // the result can label a case, and each label stands for one exact combination: Down(VkLeft)
    // does not match when Shift is held as well.
    return KeyCode::KeyDown | virtualKey << 16 | modifiers;
}

constexpr std::uint32_t Ctrl = KeyCode::Ctrl;
constexpr std::uint32_t Shift = KeyCode::Shift;

// The edit commands of the menu and the operations they ask for.
struct EditCommand
{
    const wchar_t* key;
    const wchar_t* command;
    std::int32_t operation;
};
// OnAttachedToRoot builds the menu rows from this table in its order, and QueryCommandState looks
// commands up in it, so a new row here appears in the menu and gets its enabled state together.
constexpr EditCommand EditCommands[] = {
    {L"EDIT_CUT", L"NID_EDIT_CUT_REQ", LClipboard::EditCut},
    {L"EDIT_COPY", L"NID_EDIT_COPY_REQ", LClipboard::EditCopy},
    {L"EDIT_PASTE", L"NID_EDIT_PASTE_REQ", LClipboard::EditPaste},
    {L"EDIT_DELETE", L"NID_EDIT_DELETE_REQ", LClipboard::EditDelete},
};

// Null while no application exists, so callers test the pointer before they use it.
ConstRCPtr<LClipboard> Clipboard()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetClipboard() : ConstRCPtr<LClipboard>();
}

// Letters, digits, punctuation and blanks.
bool IsPrintable(wchar_t character)
{
    const auto c = static_cast<std::wint_t>(character);
    return std::iswalnum(c) != 0 || std::iswpunct(c) != 0 || std::iswblank(c) != 0;
}

bool Rose(std::uint32_t previous, std::uint32_t current, std::uint32_t bits)
{
    // With several bits this means none set before and at least one set now; a second bit joining
    // a first is no rise.
    return (previous & bits) == 0 && (current & bits) != 0;
}

bool Fell(std::uint32_t previous, std::uint32_t current, std::uint32_t bits)
{
    return (previous & bits) != 0 && (current & bits) == 0;
}

} // namespace

// Answers 0 when the key is used up here and 1 when it is left to the parent. Characters branch
// off first, then exact key combinations are matched, and what remains is sorted by whether it is
// a release, a typing key or something else.
std::int32_t LTextBox::OnKeyDown(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
    {
        return 1;
    }
    // Edits and validation notify listeners, and this reference keeps the text box alive until the
    // method returns, even if a listener lets go of it.
    const RCPtr<LControl> self(this);
    const std::uint32_t code = key->key.code;
    if ((code & (KeyCode::VirtualKeyMask | KeyCode::NoKey)) == 0)
    {
        return OnCharacter(static_cast<wchar_t>(code & KeyCode::CharacterMask));
    }
    const std::int32_t length = GetText().GetLength();
    // Read before the switch, because the cases change the selection while they run.
    const bool selected = m_selectionLength > 0;
    switch (code)
    {
    case Down(VkLeft):
        ClearSelection();
        if (m_caret > 0)
        {
            SetCaret(m_caret - 1, false);
        }
        return 0;
    case Down(VkRight):
        ClearSelection();
        if (m_caret < length)
        {
            SetCaret(m_caret + 1, false);
        }
        return 0;
    case Down(VkLeft, Shift):
        if (m_caret > 0)
        {
            // Three cases by where the anchor lies. Without a selection the old caret becomes the
            // anchor: caret 5 gives start 4, length 1, anchor 5. With the anchor left of the caret
            // the last selected character drops out; otherwise the selection grows by one on the
            // left, 3+2 becoming 2+3.
            if (!selected)
            {
                SelectFromAnchor(m_caret - 1, 1, m_caret);
            }
            else if (m_anchor < m_caret)
            {
                SelectFromAnchor(m_selectionStart, m_selectionLength - 1, m_anchor);
            }
            else
            {
                SelectFromAnchor(m_selectionStart - 1, m_selectionLength + 1, m_anchor);
            }
            // The caret moves last, since the branches above compare and compute with its old
            // position.
            SetCaret(m_caret - 1, false);
        }
        return 0;
    case Down(VkRight, Shift):
        if (m_caret < length)
        {
            // The mirror of Shift+Left. A caret left of the anchor gives up the first selected
            // character, so 2+3 with caret 2 and anchor 5 becomes 3+2 with caret 3; a caret right
            // of it takes in one more at the end.
            if (!selected)
            {
                SelectFromAnchor(m_caret, 1, m_caret);
            }
            else if (m_caret < m_anchor)
            {
                SelectFromAnchor(m_selectionStart + 1, m_selectionLength - 1, m_anchor);
            }
            else
            {
                SelectFromAnchor(m_selectionStart, m_selectionLength + 1, m_anchor);
            }
            SetCaret(m_caret + 1, false);
        }
        return 0;
    case Down(VkLeft, Ctrl):
        ClearSelection();
        SetCaret(FindWordStart(), false);
        return 0;
    case Down(VkRight, Ctrl):
        ClearSelection();
        SetCaret(FindNextWordStart(), false);
        return 0;
    case Down(VkLeft, Ctrl | Shift):
        ExtendSelectionTo(FindWordStart());
        return 0;
    case Down(VkRight, Ctrl | Shift):
        ExtendSelectionTo(FindNextWordStart());
        return 0;
    case Down(VkHome):
        ClearSelection();
        SetCaret(0, false);
        return 0;
    case Down(VkEnd):
        ClearSelection();
        SetCaret(length, false);
        return 0;
    case Down(VkHome, Shift):
        if (m_caret > 0)
        {
            // The range runs from 0 to the anchor and not to the caret, so a selection right of
            // the anchor flips over: 5+2 with anchor 5 becomes 0+5.
            SelectFromAnchor(0, m_anchor, m_anchor);
            SetCaret(0, false);
        }
        return 0;
    case Down(VkEnd, Shift):
        if (m_caret < length)
        {
            // Counted from the anchor to the end: with length 7 and anchor 5 this selects 2
            // characters, whichever side of the anchor the caret was on.
            SelectFromAnchor(m_anchor, length - m_anchor, m_anchor);
            SetCaret(length, false);
        }
        return 0;
    case Down(VkBack):
    case Down(VkDelete, Shift):
        if (selected)
        {
            DeleteRange(m_selectionStart, m_selectionLength);
        }
        else if (m_caret > 0)
        {
            DeleteRange(m_caret - 1, 1);
        }
        return 0;
    case Down(VkDelete):
        if (selected)
        {
            DeleteRange(m_selectionStart, m_selectionLength);
        }
        else if (m_caret < length)
        {
            DeleteRange(m_caret, 1);
        }
        return 0;
    case Down(VkDelete, Ctrl):
        if (selected)
        {
            DeleteRange(m_selectionStart, m_selectionLength);
        }
        else
        {
            // Everything from the caret on goes: "abcde" with the caret at 3 passes start 3 and
            // count 2, leaving "abc". At the end of the text the count is 0.
            DeleteRange(m_caret, length - m_caret);
        }
        return 0;
    case Down(VkReturn):
        // An accepted text hands Return on to the parent; a rejected one uses the key up, so
        // nothing above reacts to it.
        return Validate()->valid != 0 ? 1 : 0;
    case Down(VkUp):
    case Down(VkDown):
    case Down(VkUp, Shift):
    case Down(VkDown, Shift):
    case Down(VkUp, Ctrl):
    case Down(VkDown, Ctrl):
    case Down(VkUp, Ctrl | Shift):
    case Down(VkDown, Ctrl | Shift):
        return 1;
    default:
        break;
    }
    // A key release that matched no case ends here as consumed; the code below deals with keys
    // going down.
    if ((code & KeyCode::KeyDown) == 0)
    {
        return 0;
    }
    const std::uint32_t virtualKey = (code & KeyCode::VirtualKeyMask) >> 16;
    // The virtual keys of digits and Latin capitals equal their ASCII codes, hence the character
    // ranges. Shift is not among the command modifiers tested below, so Shift+A still counts as
    // typing and answers 0.
    const bool typed = virtualKey == VkSpace || (virtualKey >= '0' && virtualKey <= '9') ||
                       (virtualKey >= 'A' && virtualKey <= 'Z');
    if (typed)
    {
        // The character arrives as an event of its own; with a command modifier the key is a shortcut.
        return (code & (KeyCode::Ctrl | KeyCode::Alt | KeyCode::Cmd)) != 0 ? 1 : 0;
    }
    return 1;
}

std::int32_t LTextBox::OnCharacter(wchar_t character)
{
    // iswblank accepts a tab as well as a space, so the tab needs its own test to reach the
    // parent.
    if (!IsPrintable(character) || character == TabCharacter)
    {
        return 1;
    }
    if (!m_filter.IsEmpty())
    {
        const bool listed = m_filter.Find(WString(character)) >= 0;
        // A character passes when being listed agrees with the filter's mode. With "0123456789" as
        // an allowed list, x is unlisted and is dropped; with "-" as a refused list, the same x is
        // unlisted and passes. A dropped character still answers 0, so the parent does not get it.
        if (listed != m_filterAllows)
        {
            return 0;
        }
    }
    InsertCharacter(character);
    return 0;
}

void LTextBox::OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!parameter)
    {
        return;
    }
    const std::int32_t index = HitTestCharacter(parameter->point);
    if ((parameter->modifiers & PointerShift) != 0)
    {
        ExtendSelectionTo(index);
        return;
    }
    ClearSelection();
    SetCaret(index, false);
    // The pressed position becomes the fixed end from which a following drag, or a later Shift
    // click, extends the selection.
    m_anchor = index;
}

void LTextBox::OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& parameter)
{
    // Only movement with the left button held selects; plain hovering leaves caret and selection
    // alone.
    if (!parameter || (GetConditions() & LeftHeld) == 0)
    {
        return;
    }
    ExtendSelectionTo(HitTestCharacter(parameter->point));
}

void LTextBox::BeforeLeftClick(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!parameter || (parameter->doubleClick == 0 && (parameter->modifiers & PointerCtrl) == 0))
    {
        return;
    }
    ClearSelection();
    // The caret goes to the word's start first because FindNextWordStart and the loop's lower
    // bound both work from it. In "ab  cd ef" with the caret at 1, the start is 0 and the next
    // start 4; trimming the two blanks gives 2, so "ab" is selected and the caret ends at 2.
    SetCaret(FindWordStart(), false);
    std::int32_t end = FindNextWordStart();
    const wchar_t* chars = GetText().GetChars();
    while (end > m_caret && std::iswspace(static_cast<std::wint_t>(chars[end - 1])) != 0)
    {
        --end;
    }
    ExtendSelectionTo(end);
}

HRESULT LTextBox::SetFocus(bool first)
{
    if (HasFocus())
    {
        // The verdict is not read here, though a validator may still replace the text; turning a
        // rejection into a refusal to give up the focus is the work of CanReleaseFocus.
        Validate();
    }
    return LScrollView::SetFocus(first);
}

bool LTextBox::CanReleaseFocus()
{
    return Validate()->valid != 0;
}

void LTextBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    if (!parameter)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    const std::uint32_t previous = parameter->previous;
    const std::uint32_t current = parameter->current;
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    const RCPtr<LRootWindow> window = application != nullptr && application->GetRootWindowCount() > 0
                                          ? application->GetRootWindow(0)
                                          : RCPtr<LRootWindow>();
    // The chain acts on the first edge that applies, focus before hover before button. The look
    // refresh after it stands apart, so it also covers changes no branch handles, such as being
    // enabled or disabled.
    if (Rose(previous, current, ConditionHasFocus))
    {
        if (window)
        {
            window->ForwardTextInputState(true, self, 0);
        }
        UpdateLooks();
        // The first toggle falls one shown phase after the focus arrives. The visible flag is not
        // touched here, so a caret hidden by an earlier loss of focus stays hidden until then:
        // focus at 1.0 s, first shown at 1.5 s.
        m_nextBlinkTime = (application != nullptr ? application->GetTimeSeconds() : 0.0) + CaretShownTime;
        Redraw();
        BeginIdleProcessing();
    }
    else if (Fell(previous, current, ConditionHasFocus))
    {
        if (window)
        {
            window->ForwardTextInputState(false, self, 0);
        }
        // Balances the request made when the focus arrived; without it the idle ticks that drive
        // the blinking would go on for an unfocused text box.
        EndIdleProcessing();
        m_caretVisible = false;
        // An unfocused text box shows the beginning of its text again, however far the caret had
        // scrolled it.
        SetScrollOffset(DoublePoint{0, 0});
        UpdateLooks();
        Redraw();
    }
    else if (Rose(previous, current, ConditionHoverShown))
    {
        SetCursor(LFrameworkApp::GetApplicationCursor(UI_CURSOR_IBEAM));
    }
    else if (Fell(previous, current, LeftHeld))
    {
        StopAutoScroll(0);
        StopAutoScroll(1);
    }
    // The exclusive or marks bits that changed in either direction, so gaining and losing a
    // condition both refresh the looks.
    const std::uint32_t changed = previous ^ current;
    if ((changed & (ConditionHoverShown | ConditionHasFocus | ConditionEnabled)) != 0 ||
        Fell(previous, current, LeftHeld))
    {
        UpdateLooks();
    }
}

bool LTextBox::CanPerformEdit(std::int32_t operation) const
{
    switch (operation)
    {
    case LClipboard::EditDelete:
    case LClipboard::EditCut:
    case LClipboard::EditCopy:
        return m_selectionLength > 0;
    case LClipboard::EditPaste:
    {
        const ConstRCPtr<LClipboard> clipboard = Clipboard();
        return clipboard && clipboard->GetText();
    }
    default:
        return false;
    }
}

std::int32_t LTextBox::PerformEdit(std::int32_t operation)
{
    const RCPtr<LControl> self(this);
    const ConstRCPtr<LClipboard> clipboard = Clipboard();
    switch (operation)
    {
    case LClipboard::EditDelete:
    case LClipboard::EditCut:
    case LClipboard::EditCopy:
        if (m_selectionLength <= 0)
        {
            return VOSK_E_FAIL;
        }
        if (operation != LClipboard::EditDelete && clipboard)
        {
            // The characters are copied out before a cut deletes them, since the deletion also
            // clears the selection that locates them.
            const WString selected = GetText().Mid(m_selectionStart, m_selectionLength);
            clipboard->SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(selected)));
        }
        if (operation != LClipboard::EditCopy)
        {
            DeleteSelection();
        }
        return 0;
    case LClipboard::EditPaste:
    {
        const ConstRCPtr<LRefCountedObject> content =
            clipboard ? clipboard->GetText() : ConstRCPtr<LRefCountedObject>();
        if (!content)
        {
            return VOSK_E_FAIL;
        }
        const WString pasted = content->ToString();
        if (m_selectionLength > 0)
        {
            return ReplaceSelection(pasted);
        }
        // The insertion is made in a copy, so a failed one leaves the text as it was. An empty
        // clipboard string ends as VOSK_E_FAIL too, because ApplyText answers 1 for an unchanged
        // text.
        WString text = GetText();
        const std::int32_t caret = m_caret;
        if (text.Insert(caret, pasted) != 0 || ApplyText(text, false) != 0)
        {
            return VOSK_E_FAIL;
        }
        // ApplyText keeps the caret index, so the step past the pasted characters is made here:
        // caret 1 and "ync" give 4.
        SetCaret(caret + pasted.GetLength(), true);
        return 0;
    }
    default:
        return VOSK_E_FAIL;
    }
}

std::int32_t LTextBox::QueryCommandState(const RCPtr<LMenuDescriptor>& /*menu*/, std::int32_t /*index*/,
                                         const StringT<wchar_t, char>& command, MenuItemState& state)
{
    for (const EditCommand& edit : EditCommands)
    {
        if (command.Equals(edit.command))
        {
            const ConstRCPtr<LClipboard> clipboard = Clipboard();
            // The application's clipboard is asked, not this object's own CanPerformEdit. The
            // answer 0 means the command was recognised, whether enabled or not; a foreign command
            // falls through to 1.
            state.Enabled = clipboard && clipboard->CanPerformEdit(edit.operation) ? 1 : 0;
            return 0;
        }
    }
    return 1;
}

void LTextBox::OnAttachedToRoot()
{
    LScrollView::OnAttachedToRoot();
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    const ConstRCPtr<LStringTable> strings =
        application != nullptr ? application->GetApplicationStringTable() : ConstRCPtr<LStringTable>();
    // Without a string table no context menu is set at all.
    if (!strings)
    {
        return;
    }
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    for (const EditCommand& edit : EditCommands)
    {
        // A missing key shows its own name rather than an empty row.
        WString label(edit.key);
        strings->GetString(edit.key, label);
        menu->AddItem(menu->GetItemCount(), label, WString(edit.command), 1, 0);
    }
    SetContextMenu(menu);
}

} // namespace Vosk
