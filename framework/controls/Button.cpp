/*
 * Turns condition bits, value changes, keys and idle ticks into a button's look, value and
 * notifications. Condition changes drive the look and start or stop the repeat, whose due times
 * OnIdleTick works out from the clock. A simulated click runs in two halves: SimulateClick shows
 * the press and notes the time, and a later tick, or the next SimulateClick, delivers the click.
 * Both timed features share one idle request, so their flags are set first and UpdateIdleRequest
 * is called after them. Methods that may run handlers hold a reference to the button while they
 * still need it.
 */
#include "controls/Button.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "app/StringTable.h"
#include "controls/ControlParams.h"
#include "foundation/Exception.h"

namespace Vosk
{
namespace
{

// Enter, down, without modifiers.
constexpr std::uint32_t EnterKey = 0x200D0000;
constexpr std::uint32_t LeftHeld = ConditionLeftPressed | ConditionLeftDrag;
// Clock readings are sums of floating-point steps: a repeat due within this is due.
constexpr double DueTolerance = 1e-9;

// True when none of the bits was set before and at least one is now. With LeftHeld, a press that
// turns into a drag is therefore no second rise, and the repeat does not start again.
bool Rose(std::uint32_t previous, std::uint32_t current, std::uint32_t bits)
{
    return (previous & bits) == 0 && (current & bits) != 0;
}

bool Fell(std::uint32_t previous, std::uint32_t current, std::uint32_t bits)
{
    return (previous & bits) != 0 && (current & bits) == 0;
}

} // namespace

LButton::LButton(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LButton::~LButton() = default;

double LButton::Now()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    // Without an application each reading is 0, so elapsed times stay 0.
    return application != nullptr ? application->GetTimeSeconds() : 0.0;
}

std::int32_t LButton::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    if (result < 0)
    {
        return result;
    }
    m_handler = LNotificationHandler<LButton>::Create(this);
    ThrowIfFailed(m_handler->Register(&LButton::OnSimulateClick, ConstRCPtr<LNotificationDistributor>(this),
                                      L"NID_SIMULATE_CLICK", 0),
                  RaiseSite{"Vosk::LButton::Initialize", "Controls\\Button", 50});
    if (const RCPtr<LControlDescriptor>& descriptor = GetDescriptor(); descriptor && descriptor->CreateParams)
    {
        // Compared as given: a blank around "true" makes it false.
        const auto isTrue = [](const StringT<wchar_t, char>& text) { return text.ToLower().Equals(L"true"); };
        StringT<wchar_t, char> text;
        if (descriptor->CreateParams->GetString(L"AUTO_VALUE_SET", text))
        {
            SetAutoValueSet(isTrue(text));
        }
        if (descriptor->CreateParams->GetString(L"IS_RADIO", text))
        {
            SetRadio(isTrue(text));
        }
    }
    return result;
}

std::int32_t LButton::Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                              const RCPtr<LNotification>& notification)
{
    // Caught before the bindings are consulted, because the binding made in Initialize names this
    // button as the source, while a simulated click is accepted from another distributor or from
    // none.
    if (IsCreated() && m_handler && notification &&
        notification->GetID() == InternNotificationID(L"NID_SIMULATE_CLICK"))
    {
        return OnSimulateClick(distributor, notification);
    }
    return LWithOwnHandler::Receive(distributor, notification);
}

std::int32_t LButton::SetAutoValueSet(bool autoValueSet)
{
    m_autoValueSet = autoValueSet;
    return 0;
}

std::int32_t LButton::SetRadio(bool radio)
{
    m_radio = radio;
    return 0;
}

bool LButton::SetChecked(bool checked)
{
    SetValue(checked ? 1.0 : 0.0);
    return IsChecked();
}

std::int32_t LButton::UpdateStateLook()
{
    // While a simulated click shows its press, focus and value changes still arrive here;
    // returning early keeps them from replacing the pressed look.
    if (m_passive || m_simulatingClick)
    {
        return 0;
    }
    const std::uint32_t conditions = GetConditions();
    const std::int32_t checked = IsChecked() ? LookCheckedOffset : 0;
    if ((conditions & ConditionEnabled) == 0)
    {
        ShowLook(LookDisabled + checked);
        return 0;
    }
    const bool over = (conditions & ConditionHoverShown) != 0;
    const bool capture = (conditions & ConditionCapture) != 0;
    // Pressed from the press on, whether or not the pointer has moved since.
    const bool pressed = capture && (conditions & LeftHeld) != 0;
    std::int32_t look = LookNormal;
    if (pressed)
    {
        // A held button with the pointer off it falls back to hover, not normal, unless the
        // pressed look is to stay.
        look = over || m_pressedLookWhenOff ? LookPressed : LookHover;
    }
    else if (over && !capture)
    {
        look = LookHover;
    }
    if ((conditions & ConditionHasFocus) != 0)
    {
        look += LookFocusedOffset;
    }
    // The parts add up: hover 1, focus 3 and checked 7 give look 11.
    ShowLook(look + checked);
    return 0;
}

void LButton::OnValueChanged()
{
    // Unchecking the group's other buttons may reach handlers that release this one.
    const RCPtr<LControl> self(this);
    if (m_radio && IsChecked() && GetParent())
    {
        const RCPtr<LControl> parent = GetParent();
        // Runs from the end and checks the index against the current count each time, since a
        // handler may remove children during the loop. With five children and three removed at
        // index 4, indexes 3 and 2 are skipped and the loop goes on at 1.
        for (std::int32_t i = parent->GetChildren().GetCount() - 1; i >= 0; --i)
        {
            if (i >= parent->GetChildren().GetCount())
            {
                continue;
            }
            const RCPtr<LControl> child =
                parent->GetChildren().GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
            auto* sibling = dynamic_cast<LButton*>(child.Get());
            if (sibling != nullptr && sibling != this && sibling->m_radio)
            {
                // The sibling is unchecked by then, so its own OnValueChanged skips this loop and
                // the calls do not go back and forth.
                sibling->SetValue(0.0);
            }
        }
    }
    UpdateStateLook();
}

void LButton::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    const std::uint32_t previous = parameter->previous;
    const std::uint32_t current = parameter->current;
    if (m_autoRepeat)
    {
        if (Rose(previous, current, LeftHeld) && IsEnabled(1) && !m_repeating)
        {
            m_repeating = true;
            UpdateIdleRequest();
            m_lastTickTime = Now();
            m_timeToRepeat = InitialRepeatDelay;
            // The press itself counts as the first repeat; the next follows after 0.3 s, then one
            // every 0.1 s.
            Notify(LNotification::Create(L"NID_BUTTON_AUTOREPEAT", RCPtr<LRefCountedObject>()));
        }
        if (Rose(previous, current, ConditionHoverShown))
        {
            // Time spent off the button does not count towards the next repeat.
            m_lastTickTime = Now();
        }
        // The repeat ends with the capture, not when the pointer leaves, so a held button can
        // resume once the pointer is back.
        if (Fell(previous, current, ConditionCapture) && m_repeating)
        {
            m_repeating = false;
            UpdateIdleRequest();
        }
    }
    UpdateStateLook();
}

void LButton::SetEnabled(bool enabled)
{
    LControl::SetEnabled(enabled);
    UpdateStateLook();
}

void LButton::BeforeLeftClick(const ConstRCPtr<LMouseButtonParam>& /*parameter*/)
{
    if (!m_autoValueSet)
    {
        return;
    }
    // A radio button is set to 1 whatever it was, so a click cannot uncheck it. A toggle flips
    // around 0.5: a value of 0.5 becomes 0, and 0.4 becomes 1.
    SetValue(m_radio || !IsChecked() ? 1.0 : 0.0);
}

bool LButton::ContainsPoint(const LongPoint& point) const
{
    return !m_passive && LControl::ContainsPoint(point);
}

std::int32_t LButton::OnKeyDown(const ConstRCPtr<LKeyParam>& key)
{
    if (key && key->key.code == EnterKey)
    {
        SimulateClick();
        return 0;
    }
    return 1;
}

StringT<wchar_t, char> LButton::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

std::int32_t LButton::OnSimulateClick(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                      const RCPtr<LNotification>& /*notification*/)
{
    if (IsEnabled(1))
    {
        SimulateClick();
    }
    return 1;
}

void LButton::SimulateClick()
{
    const RCPtr<LControl> self(this);
    if (m_simulatingClick)
    {
        // The flag is still set here, so the earlier click is delivered without the look changing
        // in between.
        CompleteSimulatedClick();
    }
    // Set before SetFocus, so that the focus change does not show a state look, and before
    // UpdateIdleRequest, which reads it.
    m_simulatingClick = true;
    SetFocus(true);
    UpdateIdleRequest();
    m_simulatedClickStart = Now();
    ShowLook(IsChecked() ? LookPressed + LookCheckedOffset : LookPressed);
    InvalidateLocalRect(DoubleRect{0, 0, GetBounds().width, GetBounds().height}, true);
}

void LButton::CompleteSimulatedClick()
{
    if (m_autoRepeat)
    {
        // Keeps the order of a real click, where the press announces the repeat before the release
        // brings the click.
        Notify(LNotification::Create(L"NID_BUTTON_AUTOREPEAT", RCPtr<LRefCountedObject>()));
    }
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    OnLeftClick(LMouseButtonParam::Create(MouseButtonLeft, LongPoint{0, 0}, 0, false,
                                          window ? window->GetMouseButtons() : 0, 0));
}

void LButton::OnIdleTick()
{
    const RCPtr<LControl> self(this);
    const double now = Now();
    // The tolerance matters: 1.15 - 1 in doubles is slightly less than 0.15, and the click would
    // otherwise wait for another tick.
    if (m_simulatingClick && now - m_simulatedClickStart >= SimulatedClickDuration - DueTolerance)
    {
        // Cleared before the look is updated, which would return early, and before the click,
        // whose handler may start a new simulated click without completing this one twice.
        m_simulatingClick = false;
        m_simulatedClickStart = 0;
        UpdateIdleRequest();
        UpdateStateLook();
        CompleteSimulatedClick();
    }
    if (m_repeating && (GetConditions() & ConditionHoverShown) != 0 && IsEnabled(1))
    {
        m_timeToRepeat -= now - m_lastTickTime;
        m_lastTickTime = now;
        if (m_timeToRepeat <= DueTolerance)
        {
            // Set afresh rather than added to, so a late tick gives one repeat and not a burst to
            // catch up.
            m_timeToRepeat = RepeatInterval;
            Notify(LNotification::Create(L"NID_BUTTON_AUTOREPEAT", RCPtr<LRefCountedObject>()));
        }
    }
}

void LButton::UpdateIdleRequest()
{
    const bool needed = m_repeating || m_simulatingClick;
    if (needed && !m_holdsIdleRequest)
    {
        // The flag records only a request that was granted, so a refused one is not ended later
        // and the next call tries again.
        m_holdsIdleRequest = BeginIdleProcessing() >= 0;
    }
    else if (!needed && m_holdsIdleRequest)
    {
        m_holdsIdleRequest = false;
        EndIdleProcessing();
    }
}

std::int32_t LButton::Destroy()
{
    m_repeating = false;
    m_simulatingClick = false;
    // Both flags must be down first, or the request would be kept. A simulated click still waiting
    // is dropped, not delivered.
    UpdateIdleRequest();
    return LControl::Destroy();
}

} // namespace Vosk
