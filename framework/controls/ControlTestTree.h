// For the tests of the control base: Block, a solid control, and a window that holds a tree of them.
#pragma once

#include "app/FakeWindowOSServices.h"
#include "app/RootWindow.h"
#include "app/TestApplication.h"
#include "controls/Control.h"
#include "controls/ControlParams.h"
#include "render/Look.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk::Testing
{

using WString = StringT<wchar_t, char>;

inline std::string Narrow(const WString& text)
{
    std::string narrow;
    for (std::int32_t i = 0; i < text.GetLength(); ++i)
    {
        narrow += static_cast<char>(text.GetChars()[i]);
    }
    return narrow;
}

// A control of one colour, opaque everywhere but in its hole, focusable, with one look slot of weight 1 and
// no look, so that its children are drawn and hit in its whole rectangle. It fills its rectangle over the
// dirty rectangles it is given.
class Block : public LControl
{
public:
    Block(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }
    Block(const RCPtr<LControl>& parent, const WString& name, const DoubleRect& bounds,
          std::uint32_t color = 0xFF000000)
        : LControl(parent, name, true)
    {
        Setup(bounds, color);
    }
    void Setup(const DoubleRect& bounds, std::uint32_t fill)
    {
        color = fill;
        SetClipToParent(true); // gives it a layout descriptor of its own
        // Placed and sized by the test, not by its content; a top block fills its window.
        PositionSpec x;
        PositionSpec y;
        x.Abs = bounds.x;
        y.Abs = bounds.y;
        SizeSpec width;
        SizeSpec height;
        width.ToControl = height.ToControl = GetParent() ? SizeReferenceParent : SizeReferenceClient;
        width.Rel = height.Rel = GetParent() ? 0.0f : 1.0f;
        width.Abs = GetParent() ? bounds.width : 0;
        height.Abs = GetParent() ? bounds.height : 0;
        GetLayoutDescriptor()->SetPlacement(0, x, width);
        GetLayoutDescriptor()->SetPlacement(1, y, height);
        AddLook(RCPtr<LLook>());
        ShowLook(0);
        SetNotFocusable(false);
        SetBounds(DoublePoint{bounds.x, bounds.y}, DoublePoint{bounds.width, bounds.height});
    }
    // A block with its conditions settled, as a control applying its descriptor has them: later changes
    // announce only what changes.
    static RCPtr<Block> Make(const RCPtr<LControl>& parent, const WString& name, const DoubleRect& bounds,
                             std::uint32_t color = 0xFF000000)
    {
        const RCPtr<Block> block(new Block(parent, name, bounds, color));
        block->UpdateConditions();
        return block;
    }
    // Through the create sequence, as the factory builds controls: a created block receives notifications.
    static RCPtr<Block> Create(const RCPtr<LControl>& parent, const WString& name, const DoubleRect& bounds,
                               std::uint32_t color = 0xFF000000)
    {
        RCPtr<LControl> made;
        LControl::CreateFunction<Block>(
            made, parent, LControlDescriptor::Create(L"Test.Block", name, ConstRCPtr<LControlDescriptor>()));
        const RCPtr<Block> block = RCPtr<Block>::CastFrom(made);
        block->Setup(bounds, color);
        block->UpdateConditions();
        return block;
    }

    // Layout places a block where its placement says, in absolute pixels.
    std::int32_t ComputeLayoutRect(const LLayoutDescriptor* layout, const LControl* parent, const DoubleRect&,
                                   const DoubleRect& clientSize, const DoublePoint&,
                                   DoubleRect& out) const override
    {
        PositionSpec x;
        PositionSpec y;
        SizeSpec width;
        SizeSpec height;
        if (layout == nullptr || layout->GetPlacement(0, x, width) < 0 ||
            layout->GetPlacement(1, y, height) < 0)
        {
            return VOSK_E_INVALIDARG;
        }
        out = parent != nullptr ? DoubleRect{x.Abs, y.Abs, width.Abs, height.Abs}
                                : DoubleRect{0, 0, clientSize.width, clientSize.height};
        return 0;
    }
    void OnIdleTick() override { ++idleTicks; }
    HRESULT DrawOverlay(const RCPtr<LRenderer>& renderer) override
    {
        renderer->FillRect(LongRect{0, 0, static_cast<std::int32_t>(GetBounds().width),
                                    static_cast<std::int32_t>(GetBounds().height)},
                           Color(color), true);
        return 0;
    }
    bool IsTransparentAt(const LongPoint& point) const override
    {
        return point.x >= hole.x && point.y >= hole.y && point.x < hole.x + hole.width &&
               point.y < hole.y + hole.height;
    }
    std::int32_t OnVerticalWheel(const ConstRCPtr<LMouseWheelParam>&) override
    {
        wheels.push_back(Narrow(GetName()));
        return takesWheel ? 0 : 1;
    }
    std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& key) override
    {
        keys.push_back(key->key.code);
        return takesKeys ? 0 : 1;
    }
    using LControl::GetPressPoint;

    std::uint32_t color;
    LongRect hole;
    bool takesWheel = false;
    bool takesKeys = false;
    int idleTicks = 0;
    std::vector<std::string> wheels;
    std::vector<std::uint32_t> keys;
};

// Records "name NID_..." for each notification of the given names that the controls it listens to send.
class Listener : public LNotificationClient
{
public:
    static RCPtr<Listener> Create() { return RCPtr<Listener>(new Listener()); }

    void Listen(const RCPtr<LControl>& control, std::initializer_list<const wchar_t*> names)
    {
        for (const wchar_t* name : names)
        {
            Register(ConstRCPtr<LNotificationDistributor>(control.Get()), name, 0);
        }
    }
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override
    {
        const auto* control = dynamic_cast<const LControl*>(distributor.Get());
        log.push_back((control != nullptr ? Narrow(control->GetName()) + " " : std::string()) +
                      Narrow(WString(notification->GetID())));
        return 0;
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;

protected:
    Listener() = default;
};

// An active 200 x 200 window whose root control is a white block; the pointer is where the test moves it.
class ControlTreeFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        osWindow.active = true;
        osWindow.clientSize = LongPoint{200, 200};
        window = LRootWindow::Create(renderer, &osWindow);
        root = Block::Make(RCPtr<LControl>(), L"root", DoubleRect{}, 0xFFFFFFFF);
        window->SetRootControl(root);
    }
    void TearDown() override
    {
        listener->UnregisterAll();
        window->SetRootControl(RCPtr<LControl>());
    }

    RCPtr<Block> Add(const RCPtr<LControl>& parent, const wchar_t* name, const DoubleRect& bounds,
                     std::uint32_t color = 0xFF000000)
    {
        return Block::Make(parent, name, bounds, color);
    }
    void Move(std::int32_t x, std::int32_t y)
    {
        osWindow.pointer = LongPoint{x, y};
        window->OnMouseMove(LongPoint{x, y}, 0, 0);
    }
    void Press(std::int32_t button, std::int32_t x, std::int32_t y)
    {
        osWindow.buttons |= static_cast<std::uint32_t>(button);
        window->OnMouseButton(LRootWindow::ButtonPress, button, 0, LongPoint{x, y}, 0);
        osWindow.pointer = LongPoint{x, y};
    }
    void Release(std::int32_t button, std::int32_t x, std::int32_t y)
    {
        osWindow.buttons &= ~static_cast<std::uint32_t>(button);
        window->OnMouseButton(LRootWindow::ButtonRelease, button, 0, LongPoint{x, y}, 0);
        osWindow.pointer = LongPoint{x, y};
    }
    // The name of the control the window finds at the point ("" for none).
    std::string HitAt(std::int32_t x, std::int32_t y)
    {
        LongPoint local;
        const RCPtr<LControl> hit = window->HitTest(LongPoint{x, y}, local, false);
        return hit ? Narrow(hit->GetName()) : std::string();
    }

    RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    RCPtr<LRootWindow> window;
    RCPtr<Block> root;
    RCPtr<Listener> listener = Listener::Create();
};

} // namespace Vosk::Testing
