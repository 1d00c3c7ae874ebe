#include "controls/Control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

class TestControl : public LControl
{
public:
    static RCPtr<TestControl> Create() { return RCPtr<TestControl>(new TestControl()); }
    using LControl::SetConditions;

protected:
    TestControl() : LControl(RCPtr<LControl>(), L"control", true) {}
};

// Records each condition notification with the bits its parameter held when it arrived.
class Recorder : public LNotificationClient
{
public:
    static RCPtr<Recorder> Create() { return RCPtr<Recorder>(new Recorder()); }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) override
    {
        const auto* parameter = dynamic_cast<const LConditionsParam*>(notification->GetParameter().Get());
        received.push_back({notification->GetID(), parameter, parameter->previous, parameter->current});
        return 0;
    }

    struct Entry
    {
        NotificationID id;
        const LConditionsParam* parameter;
        std::uint32_t previous;
        std::uint32_t current;
    };
    std::vector<Entry> received;
};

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
    const ConstRCPtr<LConditionsParam> kept = control->GetConditionsParam();
    EXPECT_EQ(kept->previous, 0u);
    EXPECT_EQ(kept->current, 0u);

    const struct
    {
        std::uint32_t conditions;
        std::vector<const wchar_t*> names;
    } steps[] = {
        {0x1C04,
         {L"NID_CONDITION_CHANGE", L"NID_HOVER_CONDITION_CHANGE", L"NID_ENABLED_CONDITION_CHANGE",
          L"NID_VISIBLITY_CONDITION_CHANGE"}},
        {0x1C04, {}}, // unchanged: nothing is sent
        {0x1C1C,
         {L"NID_CONDITION_CHANGE", L"NID_CAPTURE_CONDITION_CHANGE", L"NID_LEFT_DRAG_CONDITION_CHANGE"}},
        {0x1C8C, {L"NID_CONDITION_CHANGE", L"NID_LEFT_DRAG_CONDITION_CHANGE"}},
        {0x1C04,
         {L"NID_CONDITION_CHANGE", L"NID_CAPTURE_CONDITION_CHANGE", L"NID_LEFT_DRAG_CONDITION_CHANGE"}},
        {0x1C00, {L"NID_CONDITION_CHANGE"}}, // raw hover without hover shown
        {0x0003,
         {L"NID_CONDITION_CHANGE", L"NID_HAS_FOCUS_CONDITION_CHANGE", L"NID_CONTAINS_FOCUS_CONDITION_CHANGE",
          L"NID_HOVER_CONDITION_CHANGE", L"NID_ENABLED_CONDITION_CHANGE", L"NID_VISIBLITY_CONDITION_CHANGE"}},
        {0x0363,
         {L"NID_CONDITION_CHANGE", L"NID_MIDDLE_DRAG_CONDITION_CHANGE", L"NID_RIGHT_DRAG_CONDITION_CHANGE"}},
    };
    std::uint32_t previous = 0;
    for (const auto& step : steps)
    {
        recorder->received.clear();
        control->SetConditions(step.conditions, ConditionsValue{1.5, -2.0});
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
    // The kept parameter follows the control.
    EXPECT_EQ(kept->current, 0x0363u);
    EXPECT_EQ(kept->previous, 0x0003u);
    recorder->UnregisterAll();
}

} // namespace
} // namespace Vosk
