/*
 * Checks the condition word of a control and the notifications it sends while the mouse hovers,
 * presses, drags and releases. The listener's log is emptied by Take, so an expectation covers
 * just what happened since the previous Take. The first test compares the word and its parameter
 * after each step; the second writes the start of a drag action into the same log, which makes its
 * order relative to the notifications visible.
 */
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
    // Keeps focus out of the picture, as the expected logs below hold no focus notification.
    button->SetNotFocusable(true);
    Listen(button);
    Move(20, 20);
    EXPECT_EQ(button->GetConditions(), 0x1C04u);
    EXPECT_EQ(listener->Take(), (Log{"button NID_CONDITION_CHANGE", "button NID_HOVER_CONDITION_CHANGE"}));

    // The press adds 0x18 to the word, which touches two groups, yet the general notification is
    // sent once.
    Press(1, 20, 20);
    EXPECT_EQ(button->GetConditions(), 0x1C1Cu);
    EXPECT_EQ(listener->Take(), (Log{"button NID_CONDITION_CHANGE", "button NID_CAPTURE_CONDITION_CHANGE",
                                     "button NID_LEFT_DRAG_CONDITION_CHANGE"}));
    const ConstRCPtr<LConditionsParam> parameter = button->GetConditionsParam();
    EXPECT_EQ(parameter->previous, 0x1C04u);
    EXPECT_EQ(parameter->current, 0x1C1Cu);
    EXPECT_EQ(parameter->value.first, 20) << "the press point in the parent's content coordinates";

    // One pixel is enough to turn this press into a drag: 0x10 gives way to 0x80, and since both
    // belong to the left drag group, capture is not announced again.
    Move(21, 20);
    EXPECT_EQ(button->GetConditions(), 0x1C8Cu);
    EXPECT_EQ(listener->Take(),
              (Log{"button NID_CONDITION_CHANGE", "button NID_LEFT_DRAG_CONDITION_CHANGE"}));
    EXPECT_EQ(parameter->current, 0x1C8Cu) << "one parameter for the control's life, updated in place";

    Release(1, 21, 20);
    EXPECT_EQ(button->GetConditions(), 0x1C04u);
    EXPECT_EQ(listener->Take(), (Log{"button NID_CONDITION_CHANGE", "button NID_CAPTURE_CONDITION_CHANGE",
                                     "button NID_LEFT_DRAG_CONDITION_CHANGE"}));

    button->UpdateConditions();
    EXPECT_TRUE(listener->Take().empty()) << "no change, nothing sent";
    EXPECT_EQ(parameter->previous, 0x1C8Cu) << "and the parameter is left as it was";
}

// A block that chooses a move as the drag action of each press, and whose drag action's start joins the
// listener's log.
class DraggedBlock : public Block
{
public:
    DraggedBlock(const RCPtr<LControl>& parent, const WString& name, const DoubleRect& bounds, Listener& log)
        : Block(parent, name, bounds), m_log(log)
    {
    }
    // Masking the current word with the inverse of the previous one leaves the bits that have just
    // been set, so the action is chosen once per press and not again on later changes.
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override
    {
        if ((parameter->current & ~parameter->previous & ConditionLeftPressed) != 0)
        {
            SetDragAction(2, 3);
        }
    }
    void BeginDragAction() override
    {
        m_log.log.push_back(Narrow(GetName()) + " begins its drag action");
        Block::BeginDragAction();
    }

private:
    // Held by reference, so the listener must outlive the control.
    Listener& m_log;
};

TEST_F(ControlConditions, ADragActionBeginsAfterTheDragIsAnnounced)
{
    const RCPtr<DraggedBlock> handle(
        new DraggedBlock(root, L"handle", DoubleRect{10, 10, 50, 50}, *listener));
    handle->UpdateConditions();
    handle->SetNotFocusable(true);
    Listen(handle);
    Move(20, 20);
    // Drops what the hover announced, so that the next log starts with the press.
    listener->Take();
    Press(1, 20, 20);
    EXPECT_EQ(listener->Take(), (Log{"handle NID_CONDITION_CHANGE", "handle NID_CAPTURE_CONDITION_CHANGE",
                                     "handle NID_LEFT_DRAG_CONDITION_CHANGE"}));
    // The action chosen at the press starts with the first move, after both notifications of that
    // move.
    Move(21, 20);
    EXPECT_EQ(listener->Take(), (Log{"handle NID_CONDITION_CHANGE", "handle NID_LEFT_DRAG_CONDITION_CHANGE",
                                     "handle begins its drag action"}));
    Release(1, 21, 20);
}

} // namespace
} // namespace Vosk
