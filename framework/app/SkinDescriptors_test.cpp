/*
 * Checks descriptor defaults, refused creations, cloning, the freeing of a control tree, per-axis
 * layout access and the string table. The tests build their objects through the public Create
 * functions and share no fixture, so they can run in any order. Ownership is observed from
 * outside, through the reference count of a string table attached to a node. Most numbers differ
 * from the defaults and from each other, so that a swapped field or axis shows up.
 */
#include "app/SkinDescriptors.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

TEST(SkinDescriptors, StartWithTheirDefaults)
{
    const RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    EXPECT_EQ(layout->XSizeToControl, SizeReferenceSelf);
    EXPECT_EQ(layout->YSizeToControl, SizeReferenceSelf);
    // X and Y start with different sizes, which lets the placement test below tell which axis was
    // read.
    EXPECT_EQ(layout->XSizeAbs, 16.0);
    EXPECT_EQ(layout->YSizeAbs, 40.0);
    EXPECT_EQ(layout->XPositionToControl, PositionReferenceClient);
    EXPECT_EQ(layout->XPositionAbs + layout->XPositionRel + layout->YPositionAbs + layout->YPositionRel, 0.0);
    EXPECT_TRUE(layout->IsVisible && layout->IsEnabled && layout->ClipToParent);

    const RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(L"skin");
    EXPECT_TRUE(skin->FontName.IsEmpty());
    EXPECT_EQ(skin->FontSize, 0.0f);
    EXPECT_EQ(skin->FontStyle, -1);

    // Four slots of which two are filled: a look list may have gaps, and an empty slot reads back
    // as null.
    const RCPtr<LLookList> list = LLookList::Create(4, 4);
    list->GetData()[0] = LLookDescriptor::Create(L"a");
    list->GetData()[2] = LLookDescriptor::Create(L"b");
    EXPECT_TRUE(list->GetAt(0) && list->GetAt(2));
    EXPECT_FALSE(list->GetAt(1) || list->GetAt(3));

    // Neither an image path nor a colorizer: the image overload refuses because of the path alone.
    EXPECT_FALSE(
        LVisualPartDescriptor::Create(L"p", ImageRegion{}, 0, ConstRCPtr<LColorizer>(), 1, ImageRegion{}));
    EXPECT_FALSE(LVisualPartDescriptor::Create(L"p", ConstRCPtr<LColorizer>(), 1, 1, 0, 1, ImageRegion{}));
    // A null colorizer is allowed with an image. The offsets 1 and 2 differ from the size 30 by
    // 40, so taking the wrong pair would fail the checks below.
    const RCPtr<LVisualPartDescriptor> image =
        LVisualPartDescriptor::Create(L"p", ImageRegion{L"::a.png", 1, 2, 30, 40}, ResizeTypeTile,
                                      ConstRCPtr<LColorizer>(), 1, ImageRegion{});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width, 30);
    EXPECT_EQ(image->Height, 40);
}

TEST(SkinDescriptors, ClonesShareAndTreesFreeThemselves)
{
    const RCPtr<LControlDescriptor> root =
        LControlDescriptor::Create(L"Application", L"app", ConstRCPtr<LControlDescriptor>());
    const RCPtr<LControlDescriptor> child = LControlDescriptor::Create(L"Test.Button", L"child", root);
    // Create has linked the child upward only; this adds the downward link.
    root->AddSubControl(child);
    const RCPtr<LControlDescriptor> grandChild = LControlDescriptor::Create(L"Test.Button", L"grand", child);
    // The first child gets index 0.
    EXPECT_EQ(child->AddSubControl(grandChild), 0);
    child->SetLayout(LLayoutDescriptor::Create());
    child->SetSkin(LSkinDescriptor::Create(L"s"));
    const RCPtr<LStringTable> params = LStringTable::Create();
    child->SetCreateParams(params);

    // An empty name keeps the original's name, a non-empty one replaces it.
    const RCPtr<LControlDescriptor> same = child->Clone(WString());
    EXPECT_EQ(same->Name, WString(L"child"));
    const RCPtr<LControlDescriptor> renamed = child->Clone(L"item1");
    EXPECT_EQ(renamed->Name, WString(L"item1"));
    // The same grandchild object appears in both lists, and its Parent is still child, not the
    // clone.
    EXPECT_EQ(renamed->SubControls.GetAt(0).Get(), grandChild.Get());
    EXPECT_EQ(renamed->Parent.Get(), root.Get());
    EXPECT_EQ(renamed->Layout.Get(), child->Layout.Get());
    EXPECT_EQ(renamed->Skin.Get(), child->Skin.Get());
    EXPECT_EQ(renamed->CreateParams.Get(), params.Get());

    // Children hold their parents: the parent links are internal references, so the tree goes with its root.
    {
        RCPtr<LControlDescriptor> tree =
            LControlDescriptor::Create(L"Application", L"t", ConstRCPtr<LControlDescriptor>());
        RCPtr<LControlDescriptor> node = LControlDescriptor::Create(L"X", L"n", tree);
        tree->AddSubControl(node);
        node->AddSubControl(LControlDescriptor::Create(L"X", L"leaf", node));
        const RCPtr<LStringTable> tag = LStringTable::Create();
        node->SetCreateParams(tag);
        // Drops the test's own handle, so that the tree alone keeps the node. Otherwise the node,
        // and the table it holds, would outlive the root.
        node = RCPtr<LControlDescriptor>();
        // Only the node's parent link counts here. The leaf's link counts in the node, one level
        // down.
        EXPECT_EQ(tree->GetInternalRefCount(), 1);
        // One reference is the local tag, the other the node's CreateParams.
        EXPECT_EQ(tag->GetRefCount(), 2);
        // The test's last handle on the root goes. The root is still referenced by its node, so it
        // can be freed only because that link is counted as internal.
        tree = RCPtr<LControlDescriptor>();
        // Back to the local reference alone: the node has let go of its CreateParams, which shows
        // it was destroyed with the root.
        EXPECT_EQ(tag->GetRefCount(), 1) << "the whole tree was freed";
    }
}

TEST(SkinDescriptors, LayoutPlacementIsSetAndReadPerAxis)
{
    const RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    PositionSpec position;
    SizeSpec size;
    ASSERT_EQ(layout->GetPlacement(1, position, size), 0);
    EXPECT_EQ(size.Abs, 40.0) << "the defaults of Y";
    EXPECT_EQ(size.ToControl, SizeReferenceSelf);

    // Every field differs from its PositionSpec default, so one that is not stored or not read
    // back makes the comparison below fail.
    const PositionSpec docked{0.5f, PositionReferenceControl, L"sibling", 0.25f, -3.5, true};
    const SizeSpec wide{SizeReferenceParent, WString(), 1.0f, -8};
    ASSERT_EQ(layout->SetPlacement(0, docked, wide), 0);
    EXPECT_TRUE(layout->XIsDocked);
    EXPECT_FALSE(layout->YIsDocked);
    EXPECT_TRUE(layout->XPositionControlName.Equals(L"sibling"));
    EXPECT_EQ(layout->YSizeAbs, 40.0) << "the other axis is untouched";
    ASSERT_EQ(layout->GetPlacement(0, position, size), 0);
    EXPECT_TRUE(position == docked);
    EXPECT_TRUE(size == wide);

    const SizeLimit minimum{true, L"other", 0.5f, 10};
    const SizeLimit maximum{false, WString(), 0, 300};
    ASSERT_EQ(layout->SetSizeLimits(1, minimum, maximum), 0);
    SizeLimit readMinimum;
    SizeLimit readMaximum;
    ASSERT_EQ(layout->GetSizeLimits(1, readMinimum, readMaximum), 0);
    EXPECT_TRUE(readMinimum == minimum);
    EXPECT_TRUE(readMaximum == maximum);
    // The limits went to axis 1, so the X minimum still has its defaults.
    EXPECT_FALSE(layout->XMinSize == minimum);

    // The nearest values on either side of the valid 0 and 1.
    for (const std::int32_t axis : {-1, 2})
    {
        EXPECT_EQ(layout->SetPlacement(axis, PositionSpec{}, SizeSpec{}), VOSK_E_INVALIDARG);
        EXPECT_EQ(layout->SetSizeLimits(axis, SizeLimit{}, SizeLimit{}), VOSK_E_INVALIDARG);
        EXPECT_EQ(layout->GetPlacement(axis, position, size), VOSK_E_INVALIDARG);
        EXPECT_EQ(layout->GetSizeLimits(axis, readMinimum, readMaximum), VOSK_E_INVALIDARG);
    }
    // The variable still holds what the successful read of axis 0 put there, although the loop
    // passed it to two failing calls.
    EXPECT_TRUE(position == docked) << "nothing copied out for a bad axis";
    EXPECT_TRUE(layout->XIsDocked) << "nothing stored for a bad axis";
}

TEST(StringTable, SetsReplacesAndRefusesEmptyIDs)
{
    const RCPtr<LStringTable> table = LStringTable::Create();
    EXPECT_EQ(table->SetString(L"B", WString(L"one")), 0);
    // Answers 1 for a replaced entry, where a new one answers 0.
    EXPECT_EQ(table->SetString(L"B", WString(L"two")), 1);
    EXPECT_EQ(table->SetString(L"", WString(L"x")), VOSK_E_INVALIDARG);
    EXPECT_EQ(table->SetString(L"A", WString(L"first")), 0);
    WString text(L"untouched");
    EXPECT_FALSE(table->GetString(L"C", text));
    // A failed lookup leaves the output text as it was.
    EXPECT_EQ(text, WString(L"untouched"));
    EXPECT_TRUE(table->GetString(L"B", text));
    EXPECT_EQ(text, WString(L"two"));
    Array<LStringTable::Entry> entries;
    table->GetStrings(entries);
    ASSERT_EQ(entries.GetCount(), 2);
    // "B" was set first, yet "A" is listed first: entries come in the order of their IDs, not of
    // insertion.
    EXPECT_EQ(entries.GetData()[0].first, WString(L"A"));
    const RCPtr<LStringTable> copy = LStringTable::Create(table->GetMap());
    // Changed after the copy was made, so the copy must still answer "first".
    table->SetString(L"A", WString(L"changed"));
    EXPECT_TRUE(copy->GetString(L"A", text));
    EXPECT_EQ(text, WString(L"first"));
}

} // namespace
} // namespace Vosk
