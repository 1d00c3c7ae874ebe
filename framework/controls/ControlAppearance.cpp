// LControl's appearance: the descriptor a control takes its layout, looks, font, text and create parameters
// from (again in place on a skin switch), its text and font with their inheritance, and its visibility and
// enabled state.
#include "controls/Control.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "render/Look.h"

#include <algorithm>

namespace Vosk
{
namespace
{

// Applying a descriptor rebuilds a control in a fixed order: cloned layout, looks, font, text,
// bounds, then children. A control that already exists keeps its enabled state, its text and the
// children whose names recur. Fonts flow downwards: SetFontSpec fills gaps from a base font and
// passes the result to SetFont, which has the children resolve theirs, and that leads back into
// SetFontSpec one level lower. Visibility and enabled state live in the control's own layout copy,
// and their setters also move focus, re-evaluate conditions and redraw.
bool SameFont(const LFont& a, const LFont& b)
{
    return &a == &b ||
           (a.GetFaceName() == b.GetFaceName() && a.GetSize() == b.GetSize() && a.GetStyle() == b.GetStyle());
}

// Case and surrounding blanks do not matter, so L" True " counts as true. Everything else,
// including L"1" and an empty text, is false.
bool IsTrue(const StringT<wchar_t, char>& text)
{
    return text.ToLower().Trim().Equals(L"true");
}

} // namespace

// A null descriptor is refused before any state changes. The first application ends after the
// first look is shown; a re-application goes on to match the former children and calls OnCreated
// again.
std::int32_t LControl::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    if (!descriptor)
    {
        return VOSK_E_INVALIDARG;
    }
    // A re-attached child or a receiver may release the control; it stays alive to the end.
    const RCPtr<LControl> self(this);
    const bool reapplying = m_created;
    bool wasVisible = true;
    bool wasEnabled = true;
    if (reapplying)
    {
        // A control without a layout counts as visible and enabled.
        wasVisible = !m_layout || m_layout->IsVisible;
        wasEnabled = !m_layout || m_layout->IsEnabled;
    }
    // The control's share of its ancestors' unclipped counts leaves with the old layout (a control that is
    // not created yet has one only when it was given a descriptor before).
    if (m_layout)
    {
        SetClipToParent(true);
    }
    m_descriptor = descriptor;
    // The clone lets the control change its own visibility, placement or enabled state without
    // altering the descriptor. A descriptor without a layout gets a fresh one, because the code
    // below uses m_layout unchecked.
    m_layout = descriptor->Layout ? descriptor->Layout->Clone() : LLayoutDescriptor::Create();
    if (m_parent)
    {
        m_parent->m_children.MarkChanged();
    }

    // The top control of a window is forced visible whatever the skin says. This has to precede
    // the visibility comparison below, which reads the same field.
    if (!m_parent && m_rootWindow)
    {
        m_layout->IsVisible = true;
        if (reapplying)
        {
            const LongRect window = m_rootWindow->GetWindowRect();
            DoubleRect offered{ToDoubleCoordinate(window.x), ToDoubleCoordinate(window.y), m_bounds.width,
                               m_bounds.height};
            // A result of 1 means that the override wants the rectangle it left in the argument,
            // and the OS window is moved there. With any other result the window stays put.
            if (OnBoundsChanging(offered) == 1)
            {
                if (IWindowOSServices* osWindow = m_rootWindow->GetOSWindow())
                {
                    const LongRect moved = offered.ToLongRect();
                    osWindow->SetWindowRect(moved.x, moved.y, moved.width, moved.height);
                }
            }
            // With both Rel parts zero, the Abs parts alone decide: a window at x 100 with a
            // control 640 wide gives position 100 and size 640. This needs m_bounds before it is
            // cleared further down.
            PositionSpec position[2];
            SizeSpec size[2];
            for (std::int32_t axis = 0; axis < 2; ++axis)
            {
                m_layout->GetPlacement(axis, position[axis], size[axis]);
                position[axis].Rel = 0;
                size[axis].Rel = 0;
            }
            position[0].Abs = ToDoubleCoordinate(window.x);
            position[1].Abs = ToDoubleCoordinate(window.y);
            size[0].Abs = m_bounds.width;
            size[1].Abs = m_bounds.height;
            SetPlacementXY(position[0], size[0], position[1], size[1]);
        }
    }

    if (reapplying)
    {
        // Visibility comes from the new skin, through SetVisible for its redraw and focus steps; the enabled
        // state survives the switch.
        const bool visible = m_layout->IsVisible;
        m_layout->IsEnabled = wasEnabled;
        if (visible != wasVisible)
        {
            // SetVisible does nothing when the value equals the layout's. So if the control was
            // visible and the new skin hides it, the field is first put back to true and
            // SetVisible(false) then makes the change.
            m_layout->IsVisible = wasVisible;
            SetVisible(visible);
        }
        StringT<wchar_t, char> text;
        // An explicit NOT_FOCUSABLE wins over the tab stop: with the value "false", even a TabStop
        // of -1 leaves the control focusable.
        if (descriptor->CreateParams && descriptor->CreateParams->GetString(L"NOT_FOCUSABLE", text))
        {
            SetNotFocusable(IsTrue(text));
        }
        else
        {
            SetNotFocusable(m_layout->TabStop < 0);
        }
    }

    // Look indices are look-list indices: an empty entry keeps its place as a null look.
    m_looks.Clear();
    m_lookWeights.clear();
    const LSkinDescriptor* skin = descriptor->Skin.Get();
    if (skin != nullptr && skin->LookList)
    {
        const bool wrap = m_layout->TextOverflowXType == TextOverflowWrap;
        for (std::int32_t i = 0; i < skin->LookList->GetCount(); ++i)
        {
            const RCPtr<LLookDescriptor> entry = skin->LookList->GetAt(i);
            AddLook(entry ? LLook::Create(ConstRCPtr<LLookDescriptor>(entry), wrap) : RCPtr<LLook>());
        }
    }

    // Both flags must be set before the call, since SetFontSpec reads them. Without a skin the
    // arguments are an empty face, size 0 and style -1, which takes everything from the
    // application's default font.
    m_fontInheritsFromParent = skin != nullptr && skin->FontInheritsFromParent;
    m_fontSizeIsRelative = skin != nullptr && skin->FontSizeIsRelative;
    SetFontSpec(skin != nullptr ? skin->FontName : StringT<wchar_t, char>(),
                skin != nullptr ? skin->FontSize : 0, skin != nullptr ? skin->FontStyle : -1,
                m_fontSizeIsRelative);

    if (!reapplying)
    {
        if (m_stringTable)
        {
            // No relayout is requested, because UpdateLayout runs below in any case.
            SetTextInternal(GetStringTableText(L"LABEL"), false);
        }
    }
    else
    {
        // Written back through a text that differs, so that the new looks take it.
        const StringT<wchar_t, char> text = m_text;
        m_text = text + StringT<wchar_t, char>(L"~");
        SetTextInternal(text, false);
    }

    // Counterpart of the SetClipToParent(true) above: the old layout's share was taken off there
    // and the new one is added here, so repeated switches do not pile up counts.
    if (!m_layout->ClipToParent && m_parent)
    {
        m_parent->IncrementAncestorCounter();
    }

    // The copy must be taken before Clear, as it is what the names are matched against later.
    RCPtrArray<LControl> formerChildren;
    for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        formerChildren.Add(m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder));
    }
    m_children.Clear();
    m_bounds = DoubleRect{};
    UpdateLayout();

    if (!reapplying)
    {
        ShowLook(0);
        auto* parameter = const_cast<LConditionsParam*>(m_conditions.Get());
        // The old current value has to move to previous before it is overwritten.
        parameter->previous = parameter->current;
        parameter->current = GetConditions();
        parameter->value = ConditionsValue{m_pressPoint.x, m_pressPoint.y};
        return 0;
    }

    // Children whose names the new descriptor still lists stay, with the new descriptor applied; the others
    // go with the copy, and nothing is created for new names.
    m_layoutSuspended = true;
    for (std::int32_t i = 0; i < descriptor->SubControls.GetCount(); ++i)
    {
        const RCPtr<LControlDescriptor> sub = descriptor->SubControls.GetAt(i);
        for (std::int32_t j = 0; sub && j < formerChildren.GetCount(); ++j)
        {
            if (formerChildren.GetAt(j)->m_name == sub->Name)
            {
                const RCPtr<LControl> child = formerChildren.GetAt(j);
                // A matched child leaves the list, so a name listed twice cannot claim the same
                // child twice. With former children a and b and the new names c and b, c finds
                // nothing, b is added again and a stays behind in the copy.
                formerChildren.RemoveAt(j, 1);
                AddChild(child, sub);
                break;
            }
        }
    }
    m_layoutSuspended = false;
    if (m_children.GetCount() > 0)
    {
        UpdateLayout();
    }
    UpdateConditions();

    OnCreated();
    m_children.MarkChanged();
    if (!m_parent)
    {
        // The absolute placement used during the switch is now replaced by one that fills the
        // client area: Rel 1 and Abs 0 on a client 640 wide give 640.
        PositionSpec position[2];
        SizeSpec size[2];
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            m_layout->GetPlacement(axis, position[axis], size[axis]);
            position[axis].ToControl = PositionReferenceClient;
            position[axis].PlacementAnchor = 0;
            position[axis].Rel = 0;
            position[axis].Abs = 0;
            size[axis].ToControl = SizeReferenceClient;
            size[axis].Rel = 1.0f;
            size[axis].Abs = 0;
        }
        SetPlacementXY(position[0], size[0], position[1], size[1]);
        InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    }
    return 0;
}

// Returns 0 when the text changed and 1 when the control already had it; 1 is not an error.
std::int32_t LControl::SetText(const StringT<wchar_t, char>& text)
{
    return SetTextInternal(text, true) ? 0 : 1;
}

// Equal text returns false before the title, the looks or the screen are touched. Callers that
// need the looks refreshed must therefore make m_text differ first.
bool LControl::SetTextInternal(const StringT<wchar_t, char>& text, bool relayout)
{
    if (text == m_text)
    {
        return false;
    }
    if (!m_parent && m_rootWindow && m_rootWindow->GetOSWindow() != nullptr)
    {
        m_rootWindow->GetOSWindow()->SetTitle(text);
    }
    m_text = text;
    for (std::int32_t i = m_looks.GetCount() - 1; i >= 0; --i)
    {
        if (const RCPtr<LLook> look = m_looks.GetAt(i))
        {
            look->SetText(text);
        }
    }
    // A layout is needed only if, on at least one axis, the minimum size refers to no control and
    // overflowing text is not clipped. With clipping on both axes the new text is just redrawn.
    if (relayout && m_layout &&
        ((!m_layout->XMinSize.ToControl && m_layout->TextOverflowXType != TextOverflowClip) ||
         (!m_layout->YMinSize.ToControl && m_layout->TextOverflowYType != TextOverflowClip)))
    {
        UpdateLayout();
    }
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    return true;
}

std::int32_t LControl::SetFont(const ConstRCPtr<LFont>& font)
{
    if (!font)
    {
        return VOSK_E_INVALIDARG;
    }
    // The looks get the font even when it equals the current one, because ApplyDescriptor may just
    // have created them. Only the steps after the comparison are skipped for an equal font.
    for (std::int32_t i = m_looks.GetCount() - 1; i >= 0; --i)
    {
        if (const RCPtr<LLook> look = m_looks.GetAt(i))
        {
            look->SetFont(font);
        }
    }
    if (m_font && SameFont(*m_font, *font))
    {
        return 1;
    }
    m_font = font;
    // A font set directly no longer follows the parent. SetFontSpec restores the flags it needs
    // after this method returns.
    m_fontFaceInherited = false;
    m_fontSizeInherited = false;
    m_fontStyleInherited = false;
    OnFontChanged();
    for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        // Children read this control's m_font as their base, so it must be assigned before they
        // resolve.
        m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder)->ResolveFont();
    }
    UpdateLayout();
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    return 0;
}

// An empty face, a size not above 0 and a style of -1 each stand for the base font's value. With
// relative sizing on, a size of 1.5 over a base of 10 gives 15 points.
std::int32_t LControl::SetFontSpec(const StringT<wchar_t, char>& face, float size, std::int32_t style,
                                   bool sizeIsRelative)
{
    ConstRCPtr<LFont> base;
    if (m_fontInheritsFromParent && m_parent)
    {
        base = m_parent->m_font;
    }
    else if (const LFrameworkApp* application = LFrameworkApp::GetInstance())
    {
        base = application->GetDefaultFontObject();
    }
    // Without a base nothing can be filled in, so the current font and its inheritance flags stay
    // as they were. A parent that has no font also ends here; the default font is not tried
    // instead.
    if (!base)
    {
        return VOSK_E_FAIL;
    }
    const bool faceInherited = face.IsEmpty();
    const StringT<wchar_t, char> faceName = faceInherited ? base->GetFaceName() : face;
    const bool sizeInherited = !(size > 0) || m_fontSizeIsRelative;
    float factor = 1.0f;
    float points = size;
    if (sizeInherited)
    {
        factor = sizeIsRelative && size > 0 ? size : 1.0f;
        points = base->GetSize() * factor;
    }
    const bool styleInherited = style == -1;
    const std::int32_t styleBits = styleInherited ? base->GetStyle() : style;
    // When nothing differs the base object itself is shared and no font is requested. An inherited
    // size with factor 1 keeps the exact value, so the float comparison holds.
    const ConstRCPtr<LFont> font =
        faceName == base->GetFaceName() && points == base->GetSize() && styleBits == base->GetStyle()
            ? base
            : LFont::GetFont(faceName, points, styleBits);
    const std::int32_t result = SetFont(font);
    // A result of 1, for an unchanged font, also counts: the same font may be inherited now and
    // have been explicit before. The flags are written after SetFont because it clears them on a
    // change.
    if (result >= 0)
    {
        m_fontFaceInherited = faceInherited;
        m_fontSizeInherited = sizeInherited;
        m_fontStyleInherited = styleInherited;
        m_fontSizeIsRelative = sizeIsRelative;
        m_relativeFontSize = factor;
    }
    return result;
}

// Rebuilds the arguments of SetFontSpec from the recorded flags, reading explicit parts back from
// m_font. A relative size passes the stored factor and not the last result: with factor 1.5, a
// parent going from 10 to 12 gives 18.
std::int32_t LControl::ResolveFont()
{
    if (!m_fontInheritsFromParent || !(m_fontFaceInherited || m_fontSizeInherited || m_fontStyleInherited))
    {
        return 0;
    }
    const StringT<wchar_t, char> face =
        m_fontFaceInherited || !m_font ? StringT<wchar_t, char>() : m_font->GetFaceName();
    float size = 0;
    if (m_fontSizeInherited)
    {
        size = m_fontSizeIsRelative ? m_relativeFontSize : 0;
    }
    else if (m_font)
    {
        size = m_font->GetSize();
    }
    const std::int32_t style = m_fontStyleInherited || !m_font ? -1 : m_font->GetStyle();
    SetFontSpec(face, size, style, m_fontSizeInherited && m_fontSizeIsRelative);
    return 0;
}

// Returns whether the control is displayed afterwards, not whether anything changed.
bool LControl::SetVisible(bool visible)
{
    EnsureLayout();
    if (visible != m_layout->IsVisible)
    {
        const RCPtr<LControl> self(this);
        if (!visible)
        {
            // In both directions the area is invalidated while the layout says visible: before the
            // flag drops when hiding, after it rises when showing.
            InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
            InvalidateUnclippedParts();
        }
        m_layout->IsVisible = visible;
        if (visible)
        {
            TakeFocusFromParent();
            InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
            InvalidateUnclippedParts();
        }
        else
        {
            HandFocusToParent();
        }
        UpdateConditions();
    }
    return IsDisplayed(1);
}

void LControl::SetEnabled(bool enabled)
{
    EnsureLayout();
    if (enabled == m_layout->IsEnabled)
    {
        return;
    }
    // Keeps the members usable to the end, should a focus or condition step release the last other
    // reference.
    const RCPtr<LControl> self(this);
    m_layout->IsEnabled = enabled;
    if (!enabled)
    {
        HandFocusToParent();
    }
    else
    {
        TakeFocusFromParent();
    }
    UpdateConditions();
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    InvalidateUnclippedParts();
}

} // namespace Vosk
