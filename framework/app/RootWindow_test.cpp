#include "app/RootWindow.h"

#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

int liveControls = 0;

class Counted : public LControl
{
public:
    Counted(const RCPtr<LControl>& parent, const WString& name) : LControl(parent, name, true)
    {
        ++liveControls;
    }
    ~Counted() override { --liveControls; }
};

TEST(RootWindow, ReplacingTheRootControlDestroysTheOldOneAndReleasingTheWindowFreesBoth)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    RCPtr<LControl> first(new Counted(RCPtr<LControl>(), L"first"));
    new Counted(first, L"child");
    EXPECT_EQ(window->SetRootControl(first), 0);
    EXPECT_EQ(first->GetRootWindowRef().Get(), window.Get());
    window->SetFocusedControl(first);

    window->GetHotKeys()->GetBindings().AddBinding(KeyCode::Parse(WString(L"VKEY_F1")), L"NID_HELP");
    RCPtr<LControl> second(new Counted(RCPtr<LControl>(), L"second"));
    EXPECT_EQ(window->SetRootControl(second), 0);
    EXPECT_FALSE(window->GetFocusedControl()) << "the focus went with the old control";
    EXPECT_FALSE(window->GetHotKeys()->GetBindings().HasNotification(L"NID_HELP"))
        << "the old control's bindings do not survive";
    EXPECT_FALSE(first->GetRootWindowRef()) << "the old control left the window";
    first = RCPtr<LControl>();
    EXPECT_EQ(liveControls, 1) << "the old control and its child are gone";

    second = RCPtr<LControl>();
    EXPECT_EQ(liveControls, 1) << "the window holds its root control";
    window = RCPtr<LRootWindow>();
    EXPECT_EQ(liveControls, 0) << "the window and its root control free each other";
}

TEST(RootWindow, KeepsTheDirtyRegionInsideTheClientArea)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    window->InvalidateRect(LongRect{700, 10, 50, 50});
    window->InvalidateRect(LongRect{10, 10, 0, 20});
    EXPECT_TRUE(osWindow.invalidated.empty()) << "outside the 640 x 480 client area, or empty";
    window->InvalidateRect(LongRect{-10, 470, 30, 30});
    ASSERT_EQ(osWindow.invalidated.size(), 1u);
    EXPECT_EQ(osWindow.invalidated[0].x, 0);
    EXPECT_EQ(osWindow.invalidated[0].y, 470);
    EXPECT_EQ(osWindow.invalidated[0].width, 20);
    EXPECT_EQ(osWindow.invalidated[0].height, 10);
    RectRegion region;
    window->TakeDirtyRegion(region);
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(region.GetBounds(left, top, right, bottom));
    EXPECT_EQ(right, 20);
    EXPECT_EQ(bottom, 480);
    RectRegion empty;
    window->TakeDirtyRegion(empty);
    EXPECT_TRUE(empty.IsEmpty()) << "taken once";
}

TEST(RootWindow, AnyThreadMayAddToTheDirtyRegion)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    // Without an operating-system window the client area is the default 1024 x 768.
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), nullptr);
    std::vector<std::thread> painters;
    RectRegion taken;
    RectRegion total;
    for (int t = 0; t < 4; ++t)
    {
        painters.emplace_back(
            [&window, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    window->InvalidateRect(LongRect{t * 100, i % 400, 50, 10});
                }
            });
    }
    for (int i = 0; i < 50; ++i)
    {
        window->TakeDirtyRegion(taken);
        total.AppendCopy(taken);
    }
    for (std::thread& painter : painters)
    {
        painter.join();
    }
    window->TakeDirtyRegion(taken);
    total.AppendCopy(taken);
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(total.GetBounds(left, top, right, bottom));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 350);
    EXPECT_EQ(bottom, 209);
}

} // namespace
} // namespace Vosk
