/*
 * Checks menu trees by flattening them to one line of text, so that a whole structure can be
 * compared with a literal. FromPairs builds trees the way a string table does, Describe prints
 * them, and ExpectLinked checks the owner links that the text cannot show. The lifetime tests hang
 * a DestructionProbe on an item as a tag and then drop references in a set order, because an owner
 * link is itself a reference and a tree left linked would never be freed.
 */
#include "controls/MenuDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

std::wstring Wide(const WString& text)
{
    return text.GetChars();
}

// The tree in one line: "Label[Command|Status]" for a plain item, "-" for a separator,
// "Label{...}" for a submenu entry, items separated by blanks.
std::wstring Describe(const LMenuDescriptor& menu)
{
    std::wstring text;
    for (std::int32_t i = 0; i < menu.GetItemCount(); ++i)
    {
        const RCPtr<LMenuItemDescriptor> item = menu.GetItem(i);
        text += i == 0 ? L"" : L" ";
        if (item->Separator)
        {
            text += L"-";
        }
        else if (item->IsSubmenu())
        {
            // Only the label of a submenu entry is printed, so its status text needs a check of
            // its own. The branch depends on the item count: an entry whose submenu is empty
            // prints as a plain item.
            text += Wide(item->Label) + L"{" + Describe(*item) + L"}";
        }
        else
        {
            text += Wide(item->Label) + L"[" + Wide(item->Command);
            text += item->StatusText.IsEmpty() ? L"]" : L"|" + Wide(item->StatusText) + L"]";
        }
    }
    return text;
}

// The pairs keep their order, which matters because an entry is accepted only when its number
// equals the length its list has reached. The result may be null, so callers assert it before use.
RCPtr<LMenuDescriptor> FromPairs(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> pairs)
{
    Array<LMenuDescriptor::PathEntry> list;
    for (const auto& [path, text] : pairs)
    {
        list.Add(LMenuDescriptor::PathEntry(WString(path), WString(text)));
    }
    return LMenuDescriptor::CreateFromPathList(list);
}

// Every item of the tree has its menu as owner.
void ExpectLinked(const LMenuDescriptor& menu)
{
    for (std::int32_t i = 0; i < menu.GetItemCount(); ++i)
    {
        EXPECT_EQ(menu.GetItem(i)->GetOwner().Get(), &menu);
        ExpectLinked(*menu.GetItem(i));
    }
}

struct PathListCase
{
    const char* name;
    // Refers to the array behind the braces without owning it. That array lives as long as the
    // case table initialised from it, so a case must not be used beyond that table.
    std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> pairs;
    const wchar_t* expected;
};

TEST(MenuDescriptorTest, PathListsBuildTheTreeTheirNumberingAllows)
{
    // In the second case 2.B meets a list of length 1 and is dropped, then 1.C fits and takes
    // position 1. In the loop case Loop and Inner are both open when Inner names Loop, so that
    // entry gives no item; it still used number 0 of its list, which lets 1.NID_X in. The path
    // -1.C does not start with a digit, so it goes to a list named "-1" that no entry opens.
    const PathListCase cases[] = {
        {"label, status, separator and submenu",
         {{L"0.NID_A", L"Cut|Cuts the selection"},
          {L"1.-", L""},
          {L"2.More.", L"More"},
          {L"More.0.NID_B", L"Again"}},
         L"Cut[NID_A|Cuts the selection] - More{Again[NID_B]}"},
        {"a number that does not match the list length drops the pair",
         {{L"0.A", L"A"}, {L"2.B", L"B"}, {L"1.C", L"C"}},
         L"A[A] C[C]"},
        {"key order puts 10 before 2, which loses the later entries",
         {{L"0.A", L"A"}, {L"1.B", L"B"}, {L"10.X", L"X"}, {L"2.Y", L"Y"}},
         L"A[A] B[B] Y[Y]"},
        {"a submenu without entries gives no item", {{L"0.More.", L"More"}, {L"1.A", L"A"}}, L"A[A]"},
        {"a submenu with its status text and nested levels",
         {{L"0.File.", L"File|File commands"},
          {L"File.0.Open.", L"Open"},
          {L"Open.0.NID_RECENT", L"Recent|Opens the last|one"},
          {L"File.1.NID_QUIT", L"Quit"}},
         L"File{Open{Recent[NID_RECENT|Opens the last|one]} Quit[NID_QUIT]}"},
        {"submenu lists may come before their entry",
         {{L"Edit.0.NID_UNDO", L"Undo"}, {L"0.Edit.", L"Edit"}},
         L"Edit{Undo[NID_UNDO]}"},
        {"malformed pairs are skipped",
         {{L"", L"empty"},
          {L"NID_ALONE", L"one component"},
          {L".A", L"empty first component"},
          {L"0.", L"number only"},
          {L"x.y.z", L"a list no entry opens"},
          {L"0.OK", L"OK"},
          {L"1..", L"empty submenu name"},
          {L"99999999999999999999.B", L"huge"},
          {L"-1.C", L"negative"}},
         L"OK[OK]"},
        {"a submenu that names itself or an ancestor stops there",
         {{L"0.Loop.", L"Loop"},
          {L"Loop.0.Inner.", L"Inner"},
          {L"Inner.0.Loop.", L"Again"},
          {L"Inner.1.NID_X", L"X"}},
         L"Loop{Inner{X[NID_X]}}"},
        {"nothing qualifies", {{L"A", L"A"}}, L""},
    };
    for (const PathListCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RCPtr<LMenuDescriptor> menu = FromPairs(c.pairs);
        ASSERT_TRUE(menu);
        EXPECT_EQ(Describe(*menu), c.expected);
        EXPECT_TRUE(menu->GetOwner().IsNull());
        ExpectLinked(*menu);
    }
}

TEST(MenuDescriptorTest, BuildingIntoAMenuReplacesItsItems)
{
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->AddItem(0, WString(L"Old"), WString(L"NID_OLD"), 1, 0);
    const RCPtr<LMenuItemDescriptor> old = menu->GetItem(0);
    const LMenuDescriptor::PathList list = {{WString(L"NID_NEW"), WString(L"New")},
                                            {WString(L"-"), WString()}};
    // The address is kept because a null menu would be replaced by a new object, whereas an
    // existing one must be refilled in place.
    const LMenuDescriptor* const before = menu.Get();
    EXPECT_EQ(LMenuDescriptor::BuildFromPathMap(list, {}, menu), VOSK_S_OK);
    EXPECT_EQ(menu.Get(), before);
    EXPECT_EQ(Describe(*menu), L"New[NID_NEW] -");
    EXPECT_TRUE(old->GetOwner().IsNull());
}

TEST(MenuDescriptorTest, ItemsAreInsertedWithTheArrayRulesAndReportTheirState)
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    EXPECT_EQ(menu->AddItem(0, WString(L"Copy"), WString(L"NID_EDIT_COPY_REQ"), 1, 0), 0);
    // Inserting at 0 pushes Copy to 1. The separator's index 2 then equals the count and appends;
    // with three items, 3 would still be accepted and 4 is refused.
    EXPECT_EQ(menu->AddItem(0, WString(L"Cut"), WString(L"NID_EDIT_CUT_REQ"), 0, 1), 0);
    EXPECT_EQ(menu->InsertSeparator(2), 2);
    EXPECT_EQ(menu->AddItem(4, WString(L"Past"), WString(L"NID_X"), 1, 0), VOSK_E_INVALIDARG);
    EXPECT_EQ(menu->InsertSeparator(-1), VOSK_E_INVALIDARG);
    EXPECT_EQ(Describe(*menu), L"Cut[NID_EDIT_CUT_REQ] Copy[NID_EDIT_COPY_REQ] -");

    const RCPtr<LMenuItemDescriptor> separator = menu->GetItem(2);
    EXPECT_EQ(separator->Enabled, 1);
    EXPECT_EQ(separator->Checked, 0);
    EXPECT_TRUE(separator->Label.IsEmpty());
    EXPECT_TRUE(separator->Command.IsEmpty());
    EXPECT_EQ(Wide(menu->GetItem(0)->ToString()), L"Cut");

    MenuItemState state;
    EXPECT_EQ(menu->GetItemInfo(0, state), VOSK_S_OK);
    MenuItemState expected;
    expected.Enabled = 0;
    expected.Checked = 1;
    expected.Text = WString(L"Cut");
    EXPECT_EQ(state, expected);
    // Index 3 equals the item count, one past the last item. In the first round state still holds
    // the values of Cut, so equality with a default state shows that the failing call cleared it.
    for (const std::int32_t index : {3, -1})
    {
        EXPECT_EQ(menu->GetItemInfo(index, state), VOSK_E_INVALIDARG);
        EXPECT_EQ(state, MenuItemState());
    }
    EXPECT_TRUE(menu->GetItem(3).IsNull());
}

TEST(MenuDescriptorTest, AnItemBelongsToOneMenuAndNeverContainsItself)
{
    const RCPtr<LMenuDescriptor> first = LMenuDescriptor::Create();
    const RCPtr<LMenuDescriptor> second = LMenuDescriptor::Create();
    const RCPtr<LMenuItemDescriptor> item =
        LMenuItemDescriptor::Create(WString(L"A"), WString(L"NID_A"), 1, 0);
    const RCPtr<LMenuItemDescriptor> child =
        LMenuItemDescriptor::Create(WString(L"B"), WString(L"NID_B"), 1, 0);
    EXPECT_EQ(first->InsertItem(0, item), 0);
    // The item belongs to first by now. It has room for a single owner link, so a second menu
    // could list it but not be recorded as its owner.
    EXPECT_EQ(second->InsertItem(0, item), VOSK_E_INVALIDARG);
    EXPECT_EQ(item->InsertItem(0, item), VOSK_E_INVALIDARG);
    EXPECT_EQ(item->InsertItem(0, child), 0);
    EXPECT_EQ(child->InsertItem(0, item), VOSK_E_INVALIDARG);
    EXPECT_EQ(first->InsertItem(0, RCPtr<LMenuItemDescriptor>()), VOSK_E_INVALIDARG);
    EXPECT_EQ(second->GetItemCount(), 0);
    EXPECT_EQ(item->GetOwner().Get(), first.Get());
    EXPECT_EQ(child->GetOwner().Get(), item.Get());
}

TEST(MenuDescriptorTest, CloneCopiesEveryLevelWithoutSharingAnItem)
{
    const RCPtr<LMenuDescriptor> source = FromPairs({{L"0.NID_A", L"Cut|Cuts the selection"},
                                                     {L"1.-", L""},
                                                     {L"2.More.", L"More|More commands"},
                                                     {L"More.0.Deeper.", L"Deeper"},
                                                     {L"Deeper.0.NID_B", L"Again"}});
    ASSERT_TRUE(source);
    // Path lists set no shortcut text and build every item enabled and unchecked, so these fields
    // get other values here to show that Clone copies them.
    source->GetItem(0)->HotKeyLabel = WString(L"Ctrl+X");
    source->GetItem(0)->Checked = 1;
    source->GetItem(0)->Enabled = 0;
    const RCPtr<LMenuDescriptor> copy = source->Clone();

    EXPECT_EQ(Describe(*copy), Describe(*source));
    EXPECT_TRUE(copy->GetOwner().IsNull());
    ExpectLinked(*copy);
    EXPECT_EQ(Wide(copy->GetItem(0)->HotKeyLabel), L"Ctrl+X");
    EXPECT_EQ(copy->GetItem(0)->Checked, 1);
    EXPECT_EQ(copy->GetItem(0)->Enabled, 0);
    EXPECT_EQ(Wide(copy->GetItem(2)->StatusText), L"More commands");
    EXPECT_EQ(copy->GetItem(1)->Separator, 1);

    // No copied item is an item of the source, at any level.
    const auto collect = [](const LMenuDescriptor& menu, std::vector<const LMenuDescriptor*>& all,
                            auto& self) -> void
    {
        for (std::int32_t i = 0; i < menu.GetItemCount(); ++i)
        {
            all.push_back(menu.GetItem(i).Get());
            // A lambda cannot name itself, so collect receives itself as the last argument. The
            // declared void return type is needed because this call comes before a return type
            // could be deduced.
            self(*menu.GetItem(i), all, self);
        }
    };
    std::vector<const LMenuDescriptor*> sourceItems;
    std::vector<const LMenuDescriptor*> copyItems;
    collect(*source, sourceItems, collect);
    collect(*copy, copyItems, collect);
    // Cut, the separator, More, Deeper and Again: the count of five shows that the nested levels
    // were reached and that the search below does not run over an empty list.
    ASSERT_EQ(copyItems.size(), 5u);
    for (const LMenuDescriptor* item : copyItems)
    {
        EXPECT_EQ(std::find(sourceItems.begin(), sourceItems.end(), item), sourceItems.end());
    }

    // Changing the copy leaves the source as it was.
    copy->GetItem(2)->GetItem(0)->GetItem(0)->Label = WString(L"Changed");
    copy->GetItem(2)->DetachItems();
    EXPECT_EQ(Wide(source->GetItem(2)->GetItem(0)->GetItem(0)->Label), L"Again");

    // An item's clone has no owner and owns its own submenu copy.
    const RCPtr<LMenuItemDescriptor> more = source->GetItem(2)->Clone();
    EXPECT_TRUE(more->GetOwner().IsNull());
    EXPECT_EQ(Describe(*more), L"Deeper{Again[NID_B]}");
    EXPECT_EQ(more->GetItem(0)->GetOwner().Get(), more.Get());
}

// Reports its destruction; a tag hung on a menu item shows whether the item was freed.
class DestructionProbe : public LRefCountedObject
{
public:
    explicit DestructionProbe(bool& destroyed) : m_destroyed(destroyed) {}
    ~DestructionProbe() override { m_destroyed = true; }

private:
    // Refers to the test's own flag, which must outlive the probe. The tests declare the flag
    // before the menu, since locals are destroyed in reverse order.
    bool& m_destroyed;
};

TEST(MenuDescriptorTest, ATreeIsFreedWhenItsLastOutsideReferenceGoes)
{
    bool destroyed = false;
    RCPtr<LMenuDescriptor> menu = FromPairs({{L"0.More.", L"More"},
                                             {L"More.0.Deeper.", L"Deeper"},
                                             {L"Deeper.0.NID_B", L"Again"},
                                             {L"1.NID_A", L"A"}});
    ASSERT_TRUE(menu);
    // The probe hangs on the deepest item, so it is destroyed only if the release passes through
    // More and Deeper down to it.
    menu->GetItem(0)->GetItem(0)->GetItem(0)->SetTag(
        ConstRCPtr<LRefCountedObject>(new DestructionProbe(destroyed)));
    // Each owner link is one reference and one internal reference of its menu.
    EXPECT_EQ(menu->GetRefCount(), 3);
    // More and A give the two links, and the variable menu is the third reference. Deeper's link
    // counts on More, not here.
    EXPECT_EQ(menu->GetInternalRefCount(), 2);

    // Taking and dropping an item leaves the tree whole.
    {
        // The menu's array still holds More when this handle goes, so the drop must not start the
        // detaching that follows the loss of a last outside reference.
        const RCPtr<LMenuItemDescriptor> more = menu->GetItem(0);
    }
    EXPECT_EQ(Describe(*menu), L"More{Deeper{Again[NID_B]}} A[NID_A]");

    // Only the two owner links hold the menu after this, so it detaches its items. More then loses
    // its last outside reference and does the same for Deeper, and so on down to the tagged item.
    menu = RCPtr<LMenuDescriptor>();
    EXPECT_TRUE(destroyed);
}

TEST(MenuDescriptorTest, AnItemHeldOutsideOutlivesItsReleasedMenuWithoutOwner)
{
    bool destroyed = false;
    RCPtr<LMenuDescriptor> menu = FromPairs({{L"0.More.", L"More"}, {L"More.0.NID_B", L"Again"}});
    ASSERT_TRUE(menu);
    RCPtr<LMenuItemDescriptor> more = menu->GetItem(0);
    more->SetTag(ConstRCPtr<LRefCountedObject>(new DestructionProbe(destroyed)));
    menu = RCPtr<LMenuDescriptor>();
    // Releasing the menu detaches its own items only. More survives through the handle, with its
    // submenu still attached beneath it.
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(more->GetOwner().IsNull());
    EXPECT_EQ(Describe(*more), L"Again[NID_B]");
    more = RCPtr<LMenuItemDescriptor>();
    EXPECT_TRUE(destroyed);
}

TEST(MenuDescriptorTest, DetachItemsEmptiesTheMenuAndUnlinksEveryItem)
{
    const RCPtr<LMenuDescriptor> menu = FromPairs({{L"0.NID_A", L"A"}, {L"1.-", L""}, {L"2.NID_C", L"C"}});
    ASSERT_TRUE(menu);
    // The vector keeps the items alive after they leave the menu, so that their owner links and
    // counts can still be read.
    std::vector<RCPtr<LMenuItemDescriptor>> items = {menu->GetItem(0), menu->GetItem(1), menu->GetItem(2)};
    EXPECT_EQ(menu->DetachItems(), VOSK_S_OK);
    EXPECT_EQ(menu->GetItemCount(), 0);
    EXPECT_EQ(menu->GetInternalRefCount(), 0);
    EXPECT_EQ(menu->GetRefCount(), 1);
    for (const RCPtr<LMenuItemDescriptor>& item : items)
    {
        EXPECT_TRUE(item->GetOwner().IsNull());
        EXPECT_EQ(item->GetRefCount(), 1); // the vector's
    }
}

} // namespace
} // namespace Vosk
