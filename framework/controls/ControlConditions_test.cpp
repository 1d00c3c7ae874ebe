#include "controls/ControlTestTree.h"

namespace Vosk
{
namespace
{

using namespace Testing;
using Log = std::vector<std::string>;

class ControlConditions : public ControlTreeFixture
{
protected:
    void Listen(const RCPtr<LControl>& control)
    {
        listener->Listen(control, {L"NID_CONDITION_CHANGE", L"NID_HAS_FOCUS_CONDITION_CHANGE",
                                   L"NID_CONTAINS_FOCUS_CONDITION_CHANGE", L"NID_HOVER_CONDITION_CHANGE",
                                   L"NID_CAPTURE_CONDITION_CHANGE", L"NID_LEFT_DRAG_CONDITION_CHANGE",
                                   L"NID_MIDDLE_DRAG_CONDITION_CHANGE", L"NID_RIGHT_DRAG_CONDITION_CHANGE",
                                   L"NID_ENABLED_CONDITION_CHANGE", L"NID_VISIBLITY_CONDITION_CHANGE"});
    }
};

TEST_F(ControlConditions, APressAndADragChangeTheWordAndAnnounceEachGroupOnce)
{
    const RCPtr<Block> button = Add(root, L"button", DoubleRect{10, 10, 50, 50});
    button->SetNotFocusable(true);
    Listen(button);
    Move(20, 20);
    EXPECT_EQ(button->GetConditions(), 0x1C04u);
    EXPECT_EQ(listener->Take(), (Log{"button NID_CONDITION_CHANGE", "button NID_HOVER_CONDITION_CHANGE"}));

    Press(1, 20, 20);
    EXPECT_EQ(button->GetConditions(), 0x1C1Cu);
    EXPECT_EQ(listener->Take(), (Log{"button NID_CONDITION_CHANGE", "button NID_CAPTURE_CONDITION_CHANGE",
                                     "button NID_LEFT_DRAG_CONDITION_CHANGE"}));
    const ConstRCPtr<LConditionsParam> parameter = button->GetConditionsParam();
    EXPECT_EQ(parameter->previous, 0x1C04u);
    EXPECT_EQ(parameter->current, 0x1C1Cu);
    EXPECT_EQ(parameter->value.first, 20) << "the press point in the parent's content coordinates";

    Move(21, 20);
    EXPECT_EQ(button->GetConditions(), 0x1C8Cu);
    EXPECT_EQ(listener->Take(),
              (Log{"button NID_CONDITION_CHANGE", "button NID_LEFT_DRAG_CONDITION_CHANGE"}));
    EXPECT_EQ(parameter->current, 0x1C8Cu) << "one parameter for the control's life, updated in place";

    Release(1, 21, 20);
    EXPECT_EQ(button->GetConditions(), 0x1C04u);
    EXPECT_EQ(listener->Take(), (Log{"button NID_CONDITION_CHANGE", "button NID_CAPTURE_CONDITION_CHANGE",
                                     "button NID_LEFT_DRAG_CONDITION_CHANGE"}));
}

TEST_F(ControlConditions, ForcedHoverShowsHoverWithoutThePointer)
{
    const RCPtr<Block> row = Add(root, L"row", DoubleRect{10, 10, 50, 50});
    Listen(row);
    Move(20, 20);
    listener->Take();
    row->SetForcedHover(true);
    EXPECT_TRUE(listener->Take().empty()) << "hover is shown already";
    Move(100, 100);
    EXPECT_EQ(row->GetConditions() & (ConditionHover | ConditionHoverShown), ConditionHoverShown);
    EXPECT_EQ(listener->Take(), (Log{"row NID_CONDITION_CHANGE"}))
        << "the raw hover bit has no group of its own";
}

TEST_F(ControlConditions, DisablingAContainerReevaluatesEveryDescendant)
{
    const RCPtr<Block> panel = Add(root, L"panel", DoubleRect{10, 10, 100, 100});
    const RCPtr<Block> child = Add(panel, L"child", DoubleRect{0, 0, 50, 50});
    const RCPtr<Block> grandchild = Add(child, L"grandchild", DoubleRect{0, 0, 10, 10});
    listener->Listen(panel, {L"NID_ENABLED_CONDITION_CHANGE"});
    listener->Listen(child, {L"NID_ENABLED_CONDITION_CHANGE"});
    listener->Listen(grandchild, {L"NID_ENABLED_CONDITION_CHANGE", L"NID_VISIBLITY_CONDITION_CHANGE"});
    panel->SetEnabled(false);
    EXPECT_EQ(listener->Take(),
              (Log{"panel NID_ENABLED_CONDITION_CHANGE", "child NID_ENABLED_CONDITION_CHANGE",
                   "grandchild NID_ENABLED_CONDITION_CHANGE"}));
    EXPECT_EQ(grandchild->GetConditions() & (ConditionEnabled | ConditionVisible), ConditionVisible);
    panel->SetVisible(false);
    EXPECT_EQ(listener->Take(), (Log{"grandchild NID_VISIBLITY_CONDITION_CHANGE"}));
}

TEST_F(ControlConditions, FocusChangesAnnounceOnTheControlAndItsParent)
{
    const RCPtr<Block> panel = Add(root, L"panel", DoubleRect{10, 10, 100, 100});
    const RCPtr<Block> field = Add(panel, L"field", DoubleRect{0, 0, 50, 50});
    listener->Listen(panel, {L"NID_HAS_FOCUS_CONDITION_CHANGE", L"NID_CONTAINS_FOCUS_CONDITION_CHANGE"});
    listener->Listen(field, {L"NID_HAS_FOCUS_CONDITION_CHANGE", L"NID_CONTAINS_FOCUS_CONDITION_CHANGE"});
    field->SetFocus(true);
    EXPECT_EQ(listener->Take(),
              (Log{"panel NID_CONTAINS_FOCUS_CONDITION_CHANGE", "field NID_HAS_FOCUS_CONDITION_CHANGE"}));
    field->SetVisible(false);
    EXPECT_EQ(listener->Take(),
              (Log{"field NID_HAS_FOCUS_CONDITION_CHANGE", "panel NID_HAS_FOCUS_CONDITION_CHANGE",
                   "panel NID_CONTAINS_FOCUS_CONDITION_CHANGE"}))
        << "the panel takes the focus back";
}

TEST_F(ControlConditions, TheCursorFollowsHoverAndTheEndOfAPress)
{
    const RCPtr<Block> handle = Add(root, L"handle", DoubleRect{10, 10, 50, 50});
    const auto ownCursor = reinterpret_cast<HCURSOR>(0x1234);
    const auto before = reinterpret_cast<HCURSOR>(0x99);
    osWindow.cursor = before;
    handle->SetCursor(ownCursor);
    Move(20, 20);
    EXPECT_EQ(osWindow.cursor, ownCursor);
    Move(100, 100);
    EXPECT_EQ(osWindow.cursor, before) << "restored when the pointer leaves";

    Move(20, 20);
    Press(1, 20, 20);
    Move(100, 100);
    EXPECT_EQ(osWindow.cursor, ownCursor) << "kept while the press lasts";
    Release(1, 100, 100);
    EXPECT_EQ(osWindow.cursor, before) << "restored when the press ends elsewhere";
}

TEST_F(ControlConditions, AHoveredControlThatDisappearsHandsTheHoverOnAtOnce)
{
    Add(root, L"below", DoubleRect{10, 10, 50, 50});
    const RCPtr<Block> above = Add(root, L"above", DoubleRect{10, 10, 50, 50});
    Move(20, 20);
    ASSERT_EQ(window->GetHoverControl().Get(), above.Get());
    above->SetVisible(false);
    EXPECT_EQ(Narrow(window->GetHoverControl()->GetName()), "below");
    EXPECT_FALSE(above->GetConditions() & ConditionHover);
}

} // namespace
} // namespace Vosk
