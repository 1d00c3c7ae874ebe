/*
 * Exercises LControl through a subclass that opens up its condition flags and logs its change
 * hook. The condition tests follow one path: a test writes raw flags or descriptor state, calls
 * UpdateConditions, and a subscribed Recorder captures which notifications arrived and what the
 * parameter held at that moment. Writing a flag sends nothing by itself, so the order is change,
 * update, check. The last test covers the value side instead: clamping of the normalised value,
 * notification on a real change, and conversion through linear and logarithmic ranges.
 */
#include "controls/Control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

class TestControl : public LControl
{
public:
    static RCPtr<TestControl> Create(const RCPtr<LControl>& parent = RCPtr<LControl>())
    {
        return RCPtr<TestControl>(new TestControl(parent));
    }
    using LControl::GetConditionFlags;

    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override
    {
        hookSaw.push_back(parameter->current);
    }

    std::vector<std::uint32_t> hookSaw;

protected:
    explicit TestControl(const RCPtr<LControl>& parent) : LControl(parent, L"control", true) {}
};

// Records each condition notification with the bits its parameter held when it arrived.
class Recorder : public LNotificationClient
{
public:
    static RCPtr<Recorder> Create() { return RCPtr<Recorder>(new Recorder()); }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) override
    {
        // Subscribe this client to condition notifications alone: the cast result is used without
        // a null check, so the parameter has to be an LConditionsParam.
        const auto* parameter = dynamic_cast<const LConditionsParam*>(notification->GetParameter().Get());
        received.push_back({notification->GetID(), parameter, parameter->previous, parameter->current});
        return 0;
    }

    // The two numbers are copied because the control keeps updating the one parameter object;
    // reading them later through the pointer would give the latest state. The pointer serves for
    // an identity check and owns nothing.
    struct Entry
    {
        NotificationID id;
        const LConditionsParam* parameter;
        std::uint32_t previous;
        std::uint32_t current;
    };
    std::vector<Entry> received;
};

// Starts with the general change; the expected lists in the test below keep this order. The
// strings are lookup keys and have to match the control's own letter for letter, VISIBLITY
// included.
const wchar_t* const ConditionNames[] = {
    L"NID_CONDITION_CHANGE",
    L"NID_HAS_FOCUS_CONDITION_CHANGE",
    L"NID_CONTAINS_FOCUS_CONDITION_CHANGE",
    L"NID_HOVER_CONDITION_CHANGE",
    L"NID_CAPTURE_CONDITION_CHANGE",
    L"NID_LEFT_DRAG_CONDITION_CHANGE",
    L"NID_MIDDLE_DRAG_CONDITION_CHANGE",
    L"NID_RIGHT_DRAG_CONDITION_CHANGE",
    L"NID_ENABLED_CONDITION_CHANGE",
    L"NID_VISIBLITY_CONDITION_CHANGE",
};

TEST(Control, ConditionChangesGoToSubscribersWithTheOneParameter)
{
    const RCPtr<TestControl> control = TestControl::Create();
    const RCPtr<Recorder> recorder = Recorder::Create();
    for (const wchar_t* name : ConditionNames)
    {
        recorder->Register(control, name, 0);
    }
    // Fetched before the first update, so that the checks below can show that the notifications
    // carry this same object and not a fresh one.
    const ConstRCPtr<LConditionsParam> kept = control->GetConditionsParam();
    EXPECT_EQ(kept->previous, 0u);
    EXPECT_EQ(kept->current, 0u);

    control->SetBounds(DoublePoint{0, 0}, DoublePoint{10, 10});
    // Bound by reference, so a step writes the control's own flags. The conditions stay as they
    // were until UpdateConditions recomputes them.
    auto& flags = control->GetConditionFlags();
    using Flags = std::remove_reference_t<decltype(flags)>;
    // Each step builds on the flags left by the one before, so the rows cannot be reordered on
    // their own. The first goes from 0 to 0x1C04: 0x400 is enabled, 0x800 is visible, and the
    // remaining 0x1004 comes from hover.
    const struct
    {
        void (*change)(Flags&);
        std::uint32_t conditions;
        std::vector<const wchar_t*> names;
    } steps[] = {
        {[](Flags& f) { f.hover = true; },
         0x1C04,
         {L"NID_CONDITION_CHANGE", L"NID_HOVER_CONDITION_CHANGE", L"NID_ENABLED_CONDITION_CHANGE",
          L"NID_VISIBLITY_CONDITION_CHANGE"}},
        {[](Flags&) {}, 0x1C04, {}}, // unchanged: nothing is sent
        {[](Flags& f) { f.pressed = f.leftPending = true; },
         0x1C1C,
         {L"NID_CONDITION_CHANGE", L"NID_CAPTURE_CONDITION_CHANGE", L"NID_LEFT_DRAG_CONDITION_CHANGE"}},
        {[](Flags& f)
         {
             // From 0x1C1C to 0x1C8C the pending bit 0x10 gives way to the dragging bit 0x80. Both
             // belong to the left drag notification, which is sent once; the pressed bit 0x8
             // stays, so no capture notification goes out.
             f.leftPending = false;
             f.leftDragging = true;
         },
         0x1C8C,
         {L"NID_CONDITION_CHANGE", L"NID_LEFT_DRAG_CONDITION_CHANGE"}},
        {[](Flags& f) { f.pressed = f.leftDragging = false; },
         0x1C04,
         {L"NID_CONDITION_CHANGE", L"NID_CAPTURE_CONDITION_CHANGE", L"NID_LEFT_DRAG_CONDITION_CHANGE"}},
        {[](Flags& f) { f.hasFocus = f.containsFocus = f.middleDragging = f.rightDragging = true; },
         0x1F07,
         {L"NID_CONDITION_CHANGE", L"NID_HAS_FOCUS_CONDITION_CHANGE", L"NID_CONTAINS_FOCUS_CONDITION_CHANGE",
          L"NID_MIDDLE_DRAG_CONDITION_CHANGE", L"NID_RIGHT_DRAG_CONDITION_CHANGE"}},
    };
    std::uint32_t previous = 0;
    for (const auto& step : steps)
    {
        recorder->received.clear();
        step.change(flags);
        control->UpdateConditions();
        EXPECT_EQ(control->GetConditions(), step.conditions);
        // Stops the test on a wrong count, because the loop below indexes the received entries by
        // the expected names.
        ASSERT_EQ(recorder->received.size(), step.names.size()) << std::hex << step.conditions;
        for (std::size_t i = 0; i < step.names.size(); ++i)
        {
            const Recorder::Entry& entry = recorder->received[i];
            EXPECT_EQ(entry.id, InternNotificationID(step.names[i]))
                << std::hex << step.conditions << " " << i;
            EXPECT_EQ(entry.parameter, kept.Get());
            EXPECT_EQ(entry.previous, previous);
            EXPECT_EQ(entry.current, step.conditions);
        }
        if (!step.names.empty())
        {
            previous = step.conditions;
        }
    }
    // Six steps, one of which changes nothing, make five hook calls; SetBounds adds none.
    EXPECT_EQ(control->hookSaw.size(), 5u) << "the hook sees every change before the notifications";
    // The kept parameter follows the control.
    EXPECT_EQ(kept->current, 0x1F07u);
    EXPECT_EQ(kept->previous, 0x1C04u);

    // Forced hover while hovered changes nothing; a hover-only change sends no hover notification.
    recorder->received.clear();
    // The hover flag is still set from the first step, so forcing hover adds no new condition.
    control->SetForcedHover(true);
    EXPECT_TRUE(recorder->received.empty());
    // Forced hover still stands, so clearing the flag alters the condition word but not the part
    // that the hover notification reports.
    flags.hover = false;
    control->UpdateConditions();
    ASSERT_EQ(recorder->received.size(), 1u);
    EXPECT_EQ(recorder->received[0].id, InternNotificationID(L"NID_CONDITION_CHANGE"));
    recorder->UnregisterAll();
}

TEST(Control, DisablingAContainerReevaluatesItsDescendants)
{
    // The descriptor comes first, as in the create sequence: applying one rebuilds the child list.
    const RCPtr<TestControl> parent = TestControl::Create();
    parent->ApplyDescriptor(
        LControlDescriptor::Create(L"Test", L"control", ConstRCPtr<LControlDescriptor>()));
    const RCPtr<TestControl> child = TestControl::Create(parent);
    const RCPtr<Recorder> recorder = Recorder::Create();
    recorder->Register(child, L"NID_ENABLED_CONDITION_CHANGE", 0);
    parent->SetBounds(DoublePoint{0, 0}, DoublePoint{10, 10});
    child->SetBounds(DoublePoint{0, 0}, DoublePoint{5, 5});
    // Gives the child its starting state: enabled 0x400 plus visible 0x800 makes 0xC00.
    child->UpdateConditions();
    EXPECT_EQ(child->GetConditions(), 0xC00u);
    // Drops whatever the first evaluation sent, so that the count below covers the disabling
    // alone.
    recorder->received.clear();
    parent->GetLayoutDescriptor()->IsEnabled = false;
    // The child is not updated directly: the parent's update reaches down to it and clears 0x400,
    // taking 0xC00 to 0x800.
    parent->UpdateConditions();
    EXPECT_EQ(child->GetConditions(), 0x800u);
    EXPECT_EQ(recorder->received.size(), 1u);
    recorder->UnregisterAll();
}

TEST(Control, KeepsANormalisedValueAndMapsItThroughItsTaper)
{
    const RCPtr<TestControl> control = TestControl::Create();
    struct ValueRecorder : LNotificationClient
    {
        std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                             const RCPtr<LNotification>& notification) override
        {
            const auto* value = dynamic_cast<const LValueParam*>(notification->GetParameter().Get());
            // A parameter of another type is logged as -1, which lies outside the range 20 to
            // 20000 and so fails the checks below.
            mapped.push_back(value != nullptr ? value->mapped : -1);
            return 0;
        }
        std::vector<double> mapped;
    };
    const RCPtr<ValueRecorder> recorder(new ValueRecorder());
    recorder->Register(control, L"NID_VALUE_CHANGE", 0);
    // Taper 1 is logarithmic and cannot start at 0, so this range is refused.
    EXPECT_EQ(control->SetValueRange(0, 20000, 1), VOSK_E_INVALIDARG);
    EXPECT_EQ(control->SetValueRange(20, 20000, 1), 0);
    EXPECT_EQ(control->SetValue(1.5), 1.0);
    EXPECT_EQ(control->SetValue(1.0), 1.0) << "the same value sends nothing";
    EXPECT_EQ(control->SetValue(-0.2), 0.0);
    // NaN gives 0. The value is 0 already, so nothing is sent and the count stays at two: one for
    // the move to 1, one for the move to 0.
    EXPECT_EQ(control->SetValue(std::nan("")), 0.0);
    ASSERT_EQ(recorder->mapped.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder->mapped[0], 20000);
    EXPECT_DOUBLE_EQ(recorder->mapped[1], 20);
    // The middle of a logarithmic range is the geometric mean: the square root of 20 * 20000 is
    // about 632.456.
    EXPECT_NEAR(control->NormalizedToValue(0.5), 632.456, 0.001);
    EXPECT_NEAR(control->ValueToNormalized(632.456), 0.5, 1e-6);
    // Values below the minimum clamp to the lower end.
    EXPECT_EQ(control->ValueToNormalized(5), 0.0);
    EXPECT_EQ(control->SetValueRange(-1, 1, 0), 0);
    // Taper 0 is linear: -1 + 0.75 * 2 = 0.5.
    EXPECT_DOUBLE_EQ(control->NormalizedToValue(0.75), 0.5);
    // An empty range is accepted with the linear taper, and its single value maps to 0 instead of
    // dividing by a zero width.
    EXPECT_EQ(control->SetValueRange(3, 3, 0), 0);
    EXPECT_EQ(control->ValueToNormalized(3), 0.0);
    recorder->UnregisterAll();
}

} // namespace
} // namespace Vosk
