/*
 * Checks where the focus lands when it is set, tabbed, barred, or lost by a control that is
 * hidden, disabled or removed. The fixture builds two panels under a root, and the tests call
 * SetFocus on controls or send keys through the window, then compare the name of the window's
 * focused control. Keys enter at the window, so each press runs the whole road from the focused
 * control upwards. Two tests go further: one logs the order in which siblings and hot keys receive
 * a key, the other counts the calls a deep chain needs.
 */
#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"
#include "foundation/NotificationTestSupport.h"

namespace Vosk
{
namespace
{

using namespace Testing;

// No focus gives an empty string, so a failed comparison shows a name or nothing instead of a
// pointer.
std::string Focused(const RCPtr<LRootWindow>& window)
{
    const RCPtr<LControl> focused = window->GetFocusedControl();
    return focused ? Narrow(focused->GetName()) : std::string();
}

KeyCode Key(std::uint8_t virtualKey, std::uint32_t modifiers = 0)
{
    return KeyCode::FromKey(virtualKey, true, 0, modifiers);
}

// root: first (b1, b2), second (b3).
class ControlFocus : public ControlTreeFixture
{
protected:
    // The base fixture runs first because the panels hang on its root. The tab order is expected
    // to follow the order of adding: b1 before b2, "first" before "second".
    void SetUp() override
    {
        ControlTreeFixture::SetUp();
        first = Add(root, L"first", DoubleRect{0, 0, 100, 50});
        b1 = Add(first, L"b1", DoubleRect{0, 0, 40, 40});
        b2 = Add(first, L"b2", DoubleRect{50, 0, 40, 40});
        second = Add(root, L"second", DoubleRect{0, 60, 100, 50});
        b3 = Add(second, L"b3", DoubleRect{0, 0, 40, 40});
    }
    // With stayInside 0 a Tab may leave its panel at the end; with 1 it wraps within the panel.
    void PressKey(const KeyCode& key, std::uint8_t stayInside)
    {
        window->OnKey(LKeyParam::Create(key, stayInside));
    }

    RCPtr<Block> first;
    RCPtr<Block> b1;
    RCPtr<Block> b2;
    RCPtr<Block> second;
    RCPtr<Block> b3;
};

TEST_F(ControlFocus, AContainerPassesTheFocusToItsFirstOrLastStop)
{
    ASSERT_EQ(first->SetFocus(true), 0);
    EXPECT_EQ(Focused(window), "b1");
    EXPECT_TRUE(first->ContainsFocus());
    EXPECT_FALSE(first->HasFocus());
    EXPECT_TRUE(root->ContainsFocus());
    EXPECT_FALSE(root->HasFocus()) << "the root had it and gave it down";
    // "first" contains the focus, so SetFocus asks b1 again and the wish for the last stop has no
    // effect. Further down the same call comes from outside and reaches b2.
    ASSERT_EQ(first->SetFocus(false), 0);
    EXPECT_EQ(Focused(window), "b1") << "the focus is inside already: it stays";

    ASSERT_EQ(b3->SetFocus(true), 0);
    EXPECT_FALSE(first->ContainsFocus()) << "the old branch lost it";
    EXPECT_FALSE(b1->HasFocus());
    EXPECT_TRUE(second->ContainsFocus());
    EXPECT_EQ(window->GetPreviouslyFocusedControl().Get(), b1.Get());

    ASSERT_EQ(first->SetFocus(false), 0);
    EXPECT_EQ(Focused(window), "b2") << "from outside: the last stop";
    // The mask keeps the two focus bits, so other conditions cannot disturb the comparison.
    EXPECT_EQ(b2->GetConditions() & 0x3, ConditionHasFocus);
    EXPECT_EQ(first->GetConditions() & 0x3, ConditionContainsFocus);
    EXPECT_EQ(second->GetConditions() & 0x3, 0u);
}

TEST_F(ControlFocus, TabMovesThroughNestedContainers)
{
    b2->SetFocus(true);
    // b2 is the last child of "first", so the search wraps to index 0, climbs to the root and
    // enters "second" at its first stop.
    PressKey(Key(VK_TAB), 0);
    EXPECT_EQ(Focused(window), "b3") << "past the end of the first panel into the next";
    PressKey(Key(VK_TAB, KeyCode::FlagShift), 0);
    EXPECT_EQ(Focused(window), "b2") << "Shift+Tab: the last stop of the panel before";
    PressKey(Key(VK_TAB), 1);
    EXPECT_EQ(Focused(window), "b1") << "staying inside, the panel wraps";
    // Ctrl outweighs the 1 passed here, because MoveFocus climbs with a new key whose stayInside
    // is 0.
    PressKey(Key(VK_TAB, KeyCode::FlagCtrl), 1);
    EXPECT_EQ(Focused(window), "b3") << "Ctrl+Tab leaves the panel at once";
    // b3 is the only child of "second" and "second" the last of the root, so the key climbs twice
    // and ends in the window's CycleFocus.
    PressKey(Key(VK_TAB), 0);
    EXPECT_EQ(Focused(window), "b1") << "past the window's last stop the focus wraps to its first";
}

TEST_F(ControlFocus, ATabThatTheControlTakesDoesNotMoveTheFocus)
{
    b1->SetFocus(true);
    // OnKey returns once OnKeyDown has taken the key, before it looks for Tab.
    b1->takesKeys = true;
    PressKey(Key(VK_TAB), 0);
    EXPECT_EQ(Focused(window), "b1");
    EXPECT_EQ(b1->keys.size(), 1u);
}

TEST_F(ControlFocus, NotFocusableKeepsTheFocusFromTheSubtreeUpToAFocusScope)
{
    first->SetNotFocusable(true);
    EXPECT_FALSE(b1->CanTakeFocus());
    EXPECT_EQ(first->GetLayoutDescriptor()->TabStop, -1);
    // This works because the focus is already in the tree, at the root; otherwise SetFocus on a
    // barred control would return 1 and move nothing.
    first->SetFocus(true);
    EXPECT_EQ(Focused(window), "b3") << "the root passes it past the marked panel";
    b1->RequestFocus(ConstRCPtr<LControl>());
    EXPECT_EQ(Focused(window), "b3") << "the request climbs to the root, which keeps it where it is";
    // The walk for marks now ends at b1 itself, so the mark on "first" no longer reaches it,
    // though "first" still passes no focus down.
    b1->SetFocusScope(true);
    EXPECT_TRUE(b1->CanTakeFocus());
    EXPECT_EQ(b1->SetFocus(true), 0);
    EXPECT_EQ(Focused(window), "b1");
    first->SetNotFocusable(false);
    EXPECT_EQ(first->GetLayoutDescriptor()->TabStop, 1);
}

TEST_F(ControlFocus, HidingOrDisablingTheFocusMovesItAndShowingTakesItBack)
{
    b1->SetFocus(true);
    b1->SetVisible(false);
    EXPECT_EQ(Focused(window), "b2");
    b2->SetEnabled(false);
    EXPECT_EQ(Focused(window), "first") << "nothing left inside: the panel takes it itself";
    // b1 gets the focus because "first" has it itself. Had b2 still been focused, showing b1 would
    // have changed nothing.
    b1->SetVisible(true);
    EXPECT_EQ(Focused(window), "b1") << "a control shown while its parent has the focus takes it";
}

TEST_F(ControlFocus, ARemovedOrDestroyedFocusedControlHandsTheFocusUpItsParentChain)
{
    b1->SetFocus(true);
    EXPECT_EQ(first->RemoveChild(b1), 0);
    EXPECT_EQ(Focused(window), "b2") << "the parent passes it on to its next stop";
    EXPECT_FALSE(b1->HasFocus());
    b2->Destroy();
    EXPECT_EQ(Focused(window), "first") << "nothing left inside: the parent keeps it";
    EXPECT_TRUE(first->HasFocus());
    PressKey(Key('A'), 1);
    EXPECT_EQ(first->keys.size(), 1u) << "a key reaches the new focus";
    // Destroy is expected to detach b2 at once, while for the removed b1 the parent is checked
    // only after the pending removals are processed.
    EXPECT_FALSE(b2->GetParent());
    first->ProcessPendingRemovals();
    EXPECT_FALSE(b1->GetParent());
    EXPECT_EQ(Focused(window), "first");
}

TEST_F(ControlFocus, ARemovedControlThatHoldsThePressEndsItAtOnce)
{
    // "second" starts at y 60, so (10, 70) is (10, 10) within b3, which measures 40 by 40.
    Move(10, 70);
    Press(1, 10, 70);
    ASSERT_EQ(window->GetDraggingControl().Get(), b3.Get());
    EXPECT_EQ(second->RemoveChild(b3), 0);
    EXPECT_FALSE(window->GetDraggingControl());
    Release(1, 10, 70);
}

TEST_F(ControlFocus, AKeyNobodyTakesReachesTheSiblingsThenTheHotKeysOnce)
{
    std::vector<std::string> log;
    const RCPtr<Recorder> sibling = Recorder::Create(log, "sibling");
    // Registered at "first", the parent of the focused b1, because an unhandled key is routed by
    // the parent's pool. The recorder is no child of it and so has no tab index.
    sibling->Register(ConstRCPtr<LNotificationDistributor>(first.Get()), L"NID_SIBLING_KEY", 0);
    window->GetHotKeys()->GetBindings().AddBinding(Key(VK_F5), L"NID_WINDOW_KEY");
    const RCPtr<Recorder> hotKey = Recorder::Create(log, "window");
    hotKey->Register(ConstRCPtr<LNotificationDistributor>(window.Get()), L"NID_WINDOW_KEY", 0);

    b1->SetFocus(true);
    PressKey(Key(VK_F5), 1);
    // The log is compared only after an idle pass, so notifications delivered then are counted
    // too, and a second delivery would show.
    window->OnIdle(true);
    EXPECT_EQ(log, (std::vector<std::string>{"sibling", "window"}));
    EXPECT_EQ(b1->keys.size(), 1u);

    // A sibling that takes it ends the road.
    log.clear();
    sibling->action =
        [](const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification)
    { dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get())->result = 0; };
    PressKey(Key(VK_F5), 1);
    window->OnIdle(true);
    EXPECT_EQ(log, (std::vector<std::string>{"sibling"}));
    // The recorders write into this test's local log, so they are unregistered before it goes out
    // of scope.
    sibling->UnregisterAll();
    hotKey->UnregisterAll();
}

// A nested skin: the question whether a subtree can take or pass the focus asks each control once, so a deep
// chain costs its depth, with the same answers.
class CountingBlock : public Block
{
public:
    CountingBlock(const RCPtr<LControl>& parent, const WString& name, std::uint64_t& asked)
        : Block(parent, name, true), asked_(asked)
    {
        Setup(DoubleRect{0, 0, 10, 10}, 0xFF000000);
    }
    // Counts before asking the base class. The recursion goes through each child's virtual method,
    // so one question at the top counts each block it visits.
    bool CanFocusDescendant() const override
    {
        ++asked_;
        return Block::CanFocusDescendant();
    }

private:
    std::uint64_t& asked_;
};

TEST_F(ControlFocus, TheFocusQuestionOfADeepChainAsksEachControlOnce)
{
    // One question visits at most 24 blocks and two are asked before each check, hence the limit
    // of 48. If each level asked its child twice, the count would double per level and reach
    // millions.
    constexpr int depth = 24;
    std::uint64_t asked = 0;
    std::vector<RCPtr<LControl>> chain{RCPtr<LControl>(root)};
    for (int i = 0; i < depth; ++i)
        chain.push_back(RCPtr<LControl>(new CountingBlock(chain.back(), L"level", asked)));

    // Reset here because building the chain may have asked the question too.
    asked = 0;
    EXPECT_TRUE(chain[1]->CanFocusDescendant()); // the innermost control takes it
    EXPECT_FALSE(chain[1]->CanTakeFocus());
    EXPECT_LE(asked, std::uint64_t{2 * depth});

    chain.back()->SetEnabled(false);
    asked = 0;
    EXPECT_TRUE(chain[1]->CanFocusDescendant()); // now its parent takes it
    // chain[depth - 1] is the parent of the disabled innermost block, as chain[0] is the root.
    EXPECT_TRUE(chain[depth - 1]->CanTakeFocus());
    EXPECT_LE(asked, std::uint64_t{2 * depth});

    // The mark closes the chain from the second block down, which leaves the first one as the
    // taker.
    chain[2]->SetNotFocusable(true);
    EXPECT_FALSE(chain[1]->CanFocusDescendant());
    EXPECT_TRUE(chain[1]->CanTakeFocus());
}

} // namespace
} // namespace Vosk
