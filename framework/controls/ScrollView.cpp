/*
 * Keeps a content extent, up to two scroll bars and the scroll offset of a control in step with
 * each other. A change of extent, size or children can lead to UpdateScrollBars, which decides
 * which bars are needed, shows or hides them through their layout and resets their ranges. A bar's
 * value travels to the offset through OnScrollBarValueChange, and a new offset travels to the bars
 * through ScrollClientArea. Because these paths can set each other off, flags and a suspended
 * notification break the loops. Initialize must find the parts and BindScrollBars measure them
 * before the bars can follow.
 */
#include "controls/ScrollView.h"

#include "controls/Scrollbar.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// Two extents closer than this count as one.
constexpr double ExtentTolerance = 2.220446049250313e-15;
// The scroll limit of an axis that has no extent. Doubles still hold each whole number up to here
// exactly.
constexpr double NoScrollLimit = 4503599627370496.0; // 2^52
constexpr std::uint32_t ModifierShift = 0x8;
constexpr std::uint32_t ModifierAlt = 0x40;

double& Axis(DoublePoint& point, std::int32_t axis)
{
    return axis == 0 ? point.x : point.y;
}

double Axis(const DoublePoint& point, std::int32_t axis)
{
    return axis == 0 ? point.x : point.y;
}

double Length(const DoubleRect& rect, std::int32_t axis)
{
    return axis == 0 ? rect.width : rect.height;
}

// A control without a layout counts as undocked, so GetChildrenExtent includes its bounds.
bool IsDockedOn(const LControl& control, std::int32_t axis)
{
    const LLayoutDescriptor* layout = control.GetLayoutDescriptor().Get();
    return layout != nullptr && (axis == 0 ? layout->XIsDocked : layout->YIsDocked);
}

bool IsDisplayedBar(const RCPtr<LScrollbar>& bar)
{
    return bar && bar->IsDisplayed(0);
}

// Holds a flag for a scope.
class FlagScope
{
public:
    // The destructor writes false and not the earlier value, so an inner scope on the same flag
    // would also end the outer one's hold. UpdateScrollBars avoids that by returning while its
    // flag is set.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    ~FlagScope() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

LScrollView::LScrollView(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LScrollView::~LScrollView() = default;

VOSKRESULT LScrollView::ReleaseInternalReferences()
{
    // With the parts null, GetClientSize, ShowScrollBar and SyncScrollBar act as they do for a
    // skin without bars.
    m_hBar = RCPtr<LScrollbar>();
    m_vBar = RCPtr<LScrollbar>();
    m_corner = RCPtr<LControl>();
    m_handler = ConstRCPtr<LNotificationHandler<LScrollView>>();
    return LControl::ReleaseInternalReferences();
}

// Returns 1 and notifies nobody if both axes are unchanged within the tolerance, otherwise 0. When
// UpdateScrollBars itself leads here, the extent is stored and notified, but the nested
// UpdateScrollBars call returns at once.
std::int32_t LScrollView::SetClientExtent(const DoublePoint& extent)
{
    if (std::fabs(extent.x - m_clientExtent.x) < ExtentTolerance &&
        std::fabs(extent.y - m_clientExtent.y) < ExtentTolerance)
    {
        return 1;
    }
    // A receiver of the notification may drop the last other reference to the view.
    const RCPtr<LControl> self(this);
    m_clientExtent = extent;
    UpdateScrollBars();
    Notify(LNotification::Create(L"NID_CLIENT_EXTENT_CHANGE", RCPtr<LRefCountedObject>()));
    return 0;
}

std::int32_t LScrollView::SetAutoClientExtent(std::int32_t mode, std::int32_t marginX, std::int32_t marginY)
{
    m_autoExtentMode = mode;
    m_autoExtentMargin[0] = marginX;
    m_autoExtentMargin[1] = marginY;
    UpdateAutoClientExtent();
    return 0;
}

void LScrollView::SetScrollStep(std::int32_t axis, bool enabled, std::int32_t pixels)
{
    // Any axis other than 0 counts as vertical. The new step takes effect on the bar's range at
    // the next SyncScrollBar, not here.
    ScrollStep& step = m_scrollSteps[axis == 0 ? 0 : 1];
    step.enabled = enabled ? 1 : 0;
    step.step = pixels;
}

DoublePoint LScrollView::GetChildrenExtent() const
{
    DoublePoint extent;
    const ChildControlList& children = GetChildren();
    for (std::int32_t i = 0; i < children.GetCount(); ++i)
    {
        const RCPtr<LControl> child =
            children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
        const DoubleRect bounds = child->GetBounds();
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            // Decided for each axis, so a child docked across but not down still adds to the
            // height.
            if (!IsDockedOn(*child, axis))
            {
                // Start and length are rounded separately: x 10.4 with width 20.4 ends at 10 + 20
                // = 30, although the sum is 30.8.
                const double start = std::round(axis == 0 ? bounds.x : bounds.y);
                const double end = start + std::round(Length(bounds, axis));
                Axis(extent, axis) = std::max(Axis(extent, axis), end);
            }
        }
    }
    return extent;
}

std::int32_t LScrollView::UpdateAutoClientExtent()
{
    if (m_autoExtentMode == AutoExtentOff)
    {
        return 1;
    }
    const DoublePoint children = GetChildrenExtent();
    const DoublePoint wanted{children.x + m_autoExtentMargin[0], children.y + m_autoExtentMargin[1]};
    // A mode for one axis passes the other axis through as it was last set; the default case
    // replaces both.
    switch (m_autoExtentMode)
    {
    case AutoExtentWidth:
        return SetClientExtent(DoublePoint{wanted.x, m_clientExtent.y});
    case AutoExtentHeight:
        return SetClientExtent(DoublePoint{m_clientExtent.x, wanted.y});
    default:
        return SetClientExtent(wanted);
    }
}

double LScrollView::GetCurrentBarWidth() const
{
    // ShowScrollBar resizes the corner instead of the bar when there is one, so the corner is
    // measured first. A result of 0 means hidden or absent, which UpdateScrollBars relies on.
    return m_corner ? m_corner->GetBounds().width : m_vBar ? m_vBar->GetBounds().width : 0;
}

double LScrollView::GetCurrentBarHeight() const
{
    return m_corner ? m_corner->GetBounds().height : m_hBar ? m_hBar->GetBounds().height : 0;
}

DoublePoint LScrollView::GetScrollBarSize() const
{
    if (m_corner)
    {
        return DoublePoint{m_corner->GetBounds().width, m_corner->GetBounds().height};
    }
    return DoublePoint{m_vBar ? m_vBar->GetBounds().width : 0, m_hBar ? m_hBar->GetBounds().height : 0};
}

DoubleRect LScrollView::GetClientSize() const
{
    const DoubleRect client = GetPartClientRect(-1);
    double width = client.width;
    double height = client.height;
    if (IsDisplayedBar(m_vBar))
    {
        width -= GetCurrentBarWidth();
    }
    if (IsDisplayedBar(m_hBar))
    {
        height -= GetCurrentBarHeight();
    }
    // Bars thicker than the view leave an empty area instead of a negative one.
    return DoubleRect{0, 0, std::max(0.0, width), std::max(0.0, height)};
}

std::int32_t LScrollView::UpdateScrollBars()
{
    if (m_updatingBars)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    // The extent, layout and offset changes below can lead back here; while the flag is set such a
    // call returns 1 and does not recurse.
    const FlagScope updating(m_updatingBars);
    const bool vWas = GetCurrentBarWidth() > 0;
    const bool hWas = GetCurrentBarHeight() > 0;
    const DoubleRect client = GetClientSize();
    // The area the bars could free.
    const double fullWidth = client.width + (vWas ? m_barThickness.x : 0);
    const double fullHeight = client.height + (hWas ? m_barThickness.y : 0);
    UpdateAutoClientExtent();
    // The vertical bar is decided first because it takes width from the other axis. With 200 by
    // 200 available, bars 16 thick and an extent of 190 by 300, it is needed, and 190 > 200 - 16
    // then calls for the horizontal bar too.
    bool needV = m_clientExtent.y > fullHeight;
    const bool needH = m_clientExtent.x > fullWidth - (needV ? m_barThickness.x : 0);
    if (needH && !needV)
    {
        // The horizontal bar's own height may leave too little room.
        needV = m_clientExtent.y > fullHeight - m_barThickness.y;
    }
    ShowScrollBar(1, needV);
    ShowScrollBar(0, needH);
    // Comes after both bars are shown or hidden, because the ranges depend on the client size they
    // leave.
    SyncScrollBars();
    if (IsDisplayedBar(m_vBar) != vWas)
    {
        OnScrollBarVisibilityChanged(1);
    }
    if (IsDisplayedBar(m_hBar) != hWas)
    {
        OnScrollBarVisibilityChanged(0);
    }
    const DoubleRect now = GetClientSize();
    if (now.x != client.x || now.y != client.y || now.width != client.width || now.height != client.height)
    {
        OnClientSizeChanged();
    }
    // The new layout may have moved or resized children. A changed extent is stored and notified
    // here, while the flag, still set, prevents another pass.
    UpdateAutoClientExtent();
    return 0;
}

// Shows or hides a bar through its thickness and not through its visible flag. Without a bar, or
// if it is already in the wanted state, nothing is laid out.
void LScrollView::ShowScrollBar(std::int32_t axis, bool show)
{
    const RCPtr<LScrollbar>& bar = axis == 0 ? m_hBar : m_vBar;
    if (!bar || bar->IsDisplayed(0) == show)
    {
        return;
    }
    // The horizontal bar's height or the vertical bar's width, set on the corner that sizes both when
    // there is one.
    LControl& sized = m_corner ? *m_corner : *bar;
    // Thickness runs across the scroll direction: the horizontal bar, axis 0, changes its height,
    // which is placement axis 1.
    const std::int32_t sizeAxis = axis == 0 ? 1 : 0;
    PositionSpec position;
    SizeSpec size;
    if (!sized.GetLayoutDescriptor() ||
        sized.GetLayoutDescriptor()->GetPlacement(sizeAxis, position, size) < 0)
    {
        return;
    }
    size.ToControl = SizeReferenceSelf;
    size.Abs = show ? std::trunc(axis == 0 ? m_barThickness.y : m_barThickness.x) : 0;
    sized.SetPlacement(sizeAxis, position, size);
    if (m_corner)
    {
        // Bars listed before the corner follow it too.
        for (const RCPtr<LScrollbar>& follower : {m_hBar, m_vBar})
        {
            if (follower && follower->GetParent().Get() == this)
            {
                follower->UpdateLayout();
            }
        }
    }
}

void LScrollView::SyncScrollBars()
{
    SyncScrollBar(0);
    SyncScrollBar(1);
}

void LScrollView::SyncScrollBar(std::int32_t axis)
{
    const RCPtr<LScrollbar> bar = axis == 0 ? m_hBar : m_vBar;
    if (!bar || !bar->GetParent())
    {
        return;
    }
    const double visible = Length(GetClientSize(), axis);
    const double extent = Axis(m_clientExtent, axis);
    const ScrollStep& step = m_scrollSteps[axis];
    // A step that is disabled or not above 0 selects pixel counting, which also avoids dividing by
    // a step of 0 further down.
    if (step.enabled == 0 || step.step <= 0)
    {
        // The bar counts pixels; the fractions in single precision.
        float page = 1;
        float large = 1;
        // An extent of 1000 seen through 250 gives a page of 0.25, a large step of 250 / 750 =
        // 0.333 and a small step of a tenth of that. Content that fits keeps page and large step
        // at 1.
        if (visible < extent)
        {
            page = static_cast<float>(visible) / static_cast<float>(extent);
            large =
                std::clamp(static_cast<float>(visible) / static_cast<float>(extent - visible), 0.0f, 1.0f);
        }
        bar->SetValueRange(0, extent - visible, 0);
        bar->SetPageFraction(page);
        bar->SetLargeStep(large);
        bar->SetSmallStep(large / 10);
        bar->UpdateThumbSize();
        // The offset is derived from the bar's normalized value: 0.5 on a range of 600 gives 300.
        // Content smaller than the view makes the range negative, and the offset is then held at
        // 0.
        double offset = std::round((extent - visible) * bar->GetValue());
        if (offset < 0)
        {
            offset = 0;
        }
        DoublePoint scrolled = GetScrollOffset();
        if (Axis(scrolled, axis) != offset)
        {
            Axis(scrolled, axis) = offset;
            SetScrollOffset(scrolled);
        }
        return;
    }
    // The bar counts whole steps.
    const std::int64_t n = static_cast<std::int64_t>(extent / step.step);
    // With an extent of 1000, a view of 250 and steps of 100, n is 10 and m is 2. The range is
    // then 8 steps, small is 1 / 8 = 0.125, large is 0.25 and page is 0.2.
    const std::int64_t m = static_cast<std::int64_t>(visible / step.step);
    const double small = n > m ? 1.0 / static_cast<double>(n - m) : 1.0;
    const double large = std::min(static_cast<double>(m) * small, 1.0);
    const double page = n > m ? static_cast<double>(m) / static_cast<double>(n) : 1.0;
    // Read before the range changes, since the same normalized value would mean another step
    // afterwards. Step 5 of 8 becomes 5 / 20 = 0.25 on a range of 20, and on a range of 3 it is
    // cut to 3.
    const double kept = bar->NormalizedToValue(bar->GetValue());
    const double maximum = static_cast<double>(std::max<std::int64_t>(n - m, 0));
    bar->SetValueRange(0, maximum, 0);
    bar->SetValue(bar->ValueToNormalized(std::min(kept, maximum)));
    bar->SetSmallStep(small);
    bar->SetLargeStep(large);
    bar->SetPageFraction(page);
    bar->UpdateThumbSize();
}

std::int32_t LScrollView::OnScrollBarValueChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                 const RCPtr<LNotification>&)
{
    // The sender is recognized by its address; one that is neither bar is left unhandled with 0.
    const std::int32_t axis =
        distributor.Get() == static_cast<const LNotificationDistributor*>(m_hBar.Get())   ? 0
        : distributor.Get() == static_cast<const LNotificationDistributor*>(m_vBar.Get()) ? 1
                                                                                          : -1;
    if (axis < 0)
    {
        return 0;
    }
    const LScrollbar& bar = axis == 0 ? *m_hBar : *m_vBar;
    const double value = bar.NormalizedToValue(bar.GetValue());
    const ScrollStep& step = m_scrollSteps[axis];
    DoublePoint offset = GetScrollOffset();
    // In step mode a value of 2.7 with steps of 100 scrolls to 200, so the offset stays on a step
    // boundary. In pixel mode 149.6 becomes 150.
    Axis(offset, axis) =
        step.enabled != 0 && step.step > 0 ? std::trunc(value) * step.step : std::round(value);
    SetScrollOffset(offset);
    return 1;
}

void LScrollView::ScrollClientArea(const DoublePoint& oldOffset, const DoublePoint& newOffset)
{
    const DoubleRect client = GetClientSize();
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        const RCPtr<LScrollbar> bar = axis == 0 ? m_hBar : m_vBar;
        if (!bar)
        {
            continue;
        }
        // The bar follows without its notification scrolling again.
        const CAutoNotificationDisabler<LScrollView> suspended(
            m_handler, ConstRCPtr<LNotificationDistributor>(bar.Get()), L"NID_VALUE_CHANGE");
        // Content that fits has a range of 0; the bar is then set to 0, which avoids a division by
        // zero. Otherwise an offset of 300 in a range of 600 sets it to 0.5.
        const double range = std::max(0.0, Axis(m_clientExtent, axis) - Length(client, axis));
        bar->SetValue(range > 0 ? Axis(newOffset, axis) / range : 0);
    }
    LControl::ScrollClientArea(oldOffset, newOffset);
}

void LScrollView::StepBar(LScrollbar& bar, bool large, bool forward)
{
    // Steps are fractions of the whole range, as SyncScrollBar set them. The sum is not bounded
    // here.
    const double step = large ? bar.GetLargeStep() : bar.GetSmallStep();
    bar.SetValue(bar.GetValue() + (forward ? step : -step));
}

std::int32_t LScrollView::OnVerticalWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    const bool h = IsDisplayedBar(m_hBar);
    const bool v = IsDisplayedBar(m_vBar);
    if (!parameter || (!h && !v))
    {
        return 1;
    }
    // The vertical wheel moves the horizontal bar if that is the only one displayed, or if both
    // are and Alt is held. Shift selects the large step.
    const bool horizontal = !v || (h && (parameter->modifiers & ModifierAlt) != 0);
    // wheelDelta is compared as a code and not used as a distance: 0 steps forward, any other
    // value backward.
    StepBar(horizontal ? *m_hBar : *m_vBar, (parameter->modifiers & ModifierShift) != 0,
            parameter->wheelDelta == 0);
    return 0;
}

std::int32_t LScrollView::OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    const bool h = IsDisplayedBar(m_hBar);
    const bool v = IsDisplayedBar(m_vBar);
    if (!parameter || (!h && !v))
    {
        return 1;
    }
    // Prefers the horizontal bar, falls back to the vertical one and does not look at Alt. Here
    // the code 2 steps forward.
    StepBar(h ? *m_hBar : *m_vBar, (parameter->modifiers & ModifierShift) != 0, parameter->wheelDelta == 2);
    return 0;
}

DoubleRect LScrollView::GetMaxScrollOffset() const
{
    const DoubleRect client = GetClientSize();
    // The limits are returned as width and height. An extent of 1000 by 0 in a client area 250
    // wide gives 750 across and NoScrollLimit down.
    return DoubleRect{
        0, 0, m_clientExtent.x <= 0 ? NoScrollLimit : std::max(0.0, m_clientExtent.x - client.width),
        m_clientExtent.y <= 0 ? NoScrollLimit : std::max(0.0, m_clientExtent.y - client.height)};
}

DoubleRect LScrollView::GetClientBounds() const
{
    const DoubleRect client = GetClientSize();
    const DoublePoint offset = GetScrollOffset();
    DoubleRect bounds{std::max(0.0, offset.x), std::max(0.0, offset.y), client.width, client.height};
    bool anyContent = false;
    const ChildControlList& children = GetChildren();
    for (std::int32_t i = 0; i < children.GetCount() && !anyContent; ++i)
    {
        const RCPtr<LControl> child =
            children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
        // One child undocked on both axes is enough, so the loop ends at the first; bars and other
        // docked parts do not count as content.
        anyContent = !IsDockedOn(*child, 0) && !IsDockedOn(*child, 1);
    }
    if (anyContent)
    {
        const DoubleRect box = GetChildrenBounds();
        // Cuts the area to what the children reach, but never below 1: children reaching 120 by 80
        // in a client area of 300 by 200 give 120 by 80.
        bounds.width = std::max(1.0, std::min(client.width, box.x + box.width));
        bounds.height = std::max(1.0, std::min(client.height, box.y + box.height));
    }
    return bounds;
}

DoublePoint LScrollView::GetMaxSize() const
{
    const LLayoutDescriptor* layout = GetLayoutDescriptor().Get();
    if (layout == nullptr)
    {
        return DoublePoint{};
    }
    // A limit tied to a control other than "Self" is answered with the extent of the children, any
    // other with its absolute number.
    const auto tied = [](const SizeLimit& limit)
    { return limit.ToControl && !limit.ControlName.Equals(L"Self"); };
    const DoublePoint children = GetChildrenExtent();
    return DoublePoint{tied(layout->XMaxSize) ? children.x : layout->XMaxSize.Abs,
                       tied(layout->YMaxSize) ? children.y : layout->YMaxSize.Abs};
}

DoublePoint LScrollView::SetScrollOffset(const DoublePoint& offset)
{
    // Tells IsChildInClientArea that children are moving because of scrolling, which must not be
    // measured as a new extent.
    const FlagScope setting(m_settingOffset);
    return LControl::SetScrollOffset(offset);
}

void LScrollView::UpdateClientRect()
{
    // Raised before the base class runs and lowered in OnSizeChanged, so that children tested in
    // between do not trigger updates against an unfinished size.
    m_sizeChangePending = true;
    LControl::UpdateClientRect();
}

void LScrollView::OnSizeChanged()
{
    LControl::OnSizeChanged();
    m_sizeChangePending = false;
    UpdateAutoClientExtent();
    // Needed even after the line above, which does not reach the bars if the extent is unchanged
    // or its automatic mode is off.
    UpdateScrollBars();
}

void LScrollView::IsChildInClientArea(const RCPtr<LControl>& child)
{
    // Despite its name this returns nothing and serves as a hook for a child's change. A child
    // docked on both axes adds nothing to the extent but may alter the room, so the bars are
    // updated directly; any other child may change the extent.
    if (!m_updatingBars && !m_settingOffset && !m_sizeChangePending && child)
    {
        if (IsDockedOn(*child, 0) && IsDockedOn(*child, 1))
        {
            UpdateScrollBars();
        }
        else
        {
            UpdateAutoClientExtent();
        }
    }
    LControl::IsChildInClientArea(child);
}

void LScrollView::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    LControl::OnConditionsChanged(parameter);
    // Compares both states to act once when the left drag begins and not on each later change
    // during it.
    if (m_grabScrolling && parameter && (parameter->current & ConditionLeftDrag) != 0 &&
        (parameter->previous & ConditionLeftDrag) == 0)
    {
        SetDragAction(6, 1);
    }
}

void LScrollView::OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex)
{
    if (GetRootWindowRef())
    {
        UpdateAutoClientExtent();
    }
    LControl::OnChildRemoved(child, formerIndex);
}

std::int32_t LScrollView::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    // Before creation there is nothing to rebind; Initialize finds and binds the parts.
    if (!IsCreated())
    {
        return LControl::ApplyDescriptor(descriptor);
    }
    const RCPtr<LControl> self(this);
    // The children come and go while the descriptor applies: the extent waits for the end.
    const std::int32_t mode = m_autoExtentMode;
    // With the mode off, UpdateAutoClientExtent returns at once for each child that comes or goes.
    // The saved mode must be back before the explicit call below, or that call would do nothing
    // either.
    m_autoExtentMode = AutoExtentOff;
    const std::int32_t result = LControl::ApplyDescriptor(descriptor);
    BindScrollBars();
    m_autoExtentMode = mode;
    UpdateAutoClientExtent();
    UpdateScrollBars();
    // Called directly, whether or not the size differs, and also lowers m_sizeChangePending.
    OnSizeChanged();
    return result;
}

void LScrollView::BindScrollBars()
{
    // Remembers how thick a displayed bar is, because a hidden one measures 0. The corner's
    // descriptor is asked first, and an axis it leaves at 0 is taken from the bar's bounds.
    m_barThickness = DoublePoint{};
    if (m_corner && m_corner->GetDescriptor() && m_corner->GetDescriptor()->Layout)
    {
        const LLayoutDescriptor& skin = *m_corner->GetDescriptor()->Layout;
        m_barThickness = DoublePoint{skin.XSizeAbs, skin.YSizeAbs};
    }
    if (m_hBar)
    {
        // Registers before creation only, so that a later call from ApplyDescriptor does not
        // register the same bar twice.
        if (!IsCreated())
        {
            m_handler->Register(&LScrollView::OnScrollBarValueChange,
                                ConstRCPtr<LNotificationDistributor>(m_hBar.Get()), L"NID_VALUE_CHANGE", 0);
        }
        if (m_barThickness.y == 0)
        {
            m_barThickness.y = m_hBar->GetBounds().height;
        }
    }
    if (m_vBar)
    {
        if (!IsCreated())
        {
            m_handler->Register(&LScrollView::OnScrollBarValueChange,
                                ConstRCPtr<LNotificationDistributor>(m_vBar.Get()), L"NID_VALUE_CHANGE", 0);
        }
        if (m_barThickness.x == 0)
        {
            m_barThickness.x = m_vBar->GetBounds().width;
        }
    }
    UpdateScrollBars();
}

std::int32_t LScrollView::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    if (result < 0)
    {
        return result;
    }
    // Must exist before BindScrollBars registers with it, and ScrollClientArea uses it whenever
    // there is a bar.
    m_handler = LNotificationHandler<LScrollView>::Create(this);
    m_corner = FindChild(L"corner");
    // A child of this name that is not an LScrollbar gives null and is treated as absent.
    m_hBar = RCPtr<LScrollbar>(dynamic_cast<LScrollbar*>(FindChild(L"hBar").Get()));
    m_vBar = RCPtr<LScrollbar>(dynamic_cast<LScrollbar*>(FindChild(L"vBar").Get()));
    BindScrollBars();
    return result;
}

std::int32_t LScrollView::ReadCreateParams()
{
    const std::int32_t result = LControl::ReadCreateParams();
    const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
    const ConstRCPtr<LStringTable> params =
        descriptor ? descriptor->CreateParams : ConstRCPtr<LStringTable>();
    // Without parameters the extent mode and margins stay as they were.
    if (!params)
    {
        return result;
    }
    // Unlike the other flags, these two are trimmed.
    const auto isTrue = [&params](const wchar_t* key)
    {
        StringT<wchar_t, char> text;
        return params->GetString(key, text) && text.ToLower().Trim().Equals(L"true");
    };
    // The two flags combine as bits, so with both true UpdateAutoClientExtent falls to its default
    // case and follows the children on both axes.
    m_autoExtentMode = (isTrue(L"AUTO_CLIENT_EXTENT_X") ? AutoExtentWidth : 0) |
                       (isTrue(L"AUTO_CLIENT_EXTENT_Y") ? AutoExtentHeight : 0);
    m_autoExtentMargin[0] = 0;
    m_autoExtentMargin[1] = 0;
    UpdateAutoClientExtent();
    return result;
}

} // namespace Vosk
