// For the controls' pixel tests: a stand-in top-level window at the screen's origin, drawn through GDI+,
// whose root control comes from the skin test window's current skin. Input goes through the stand-in's
// pointer, as a user's would, and every read-back first runs the message loop until it is idle, so the window
// is drawn. A test holds a virtual time scope (core/Clock.h) from before the skin test window to after this
// window.
#pragma once

#include "app/OSWindow.h"
#include "controls/SkinTestWindow.h"
#include "render/GdiplusTestWindow.h"
#include "render/Renderer.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace Vosk::Testing
{

class DrawnSkinWindow
{
public:
    DrawnSkinWindow() = default;
    DrawnSkinWindow(const DrawnSkinWindow&) = delete;
    DrawnSkinWindow& operator=(const DrawnSkinWindow&) = delete;
    ~DrawnSkinWindow()
    {
        if (handle != nullptr)
        {
            ::DestroyWindow(handle);
            tessel::um::RunUntilIdle();
        }
    }

    // Loads the skin into the skin window's factory and opens a window of the size whose root control is the
    // skin's top control of that name. Fails the test when the window or its root control cannot be made.
    void Open(SkinTestWindow& skin, const std::string& skinXml, const wchar_t* top, int width, int height)
    {
        skin.LoadSkin(skinXml);
        auto* window = new OSWindow();
        ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                     height, nullptr, nullptr));
        handle = window->m_hWnd;
        ASSERT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
        rootWindow = window->GetRootWindow();
        ASSERT_EQ(rootWindow->CreateRootControl(top), 0);
        root = rootWindow->GetRootControl();
        ASSERT_TRUE(root);
        ::SetFocus(handle);
    }

    // The descendant at the path of names from the root control ("a/b"), as the class asked for, or null.
    template <class K = LControl> RCPtr<K> Find(const std::wstring& path) const
    {
        RCPtr<LControl> control = root;
        std::size_t start = 0;
        while (control && start <= path.size())
        {
            const std::size_t end = std::min(path.find(L'/', start), path.size());
            control = control->FindChild(StringT<wchar_t, char>(path.substr(start, end - start).c_str()));
            start = end + 1;
        }
        return RCPtr<K>(dynamic_cast<K*>(control.Get()));
    }

    // The pixel once everything pending is drawn.
    std::uint32_t Pixel(int x, int y) const
    {
        tessel::um::RunUntilIdle();
        return tessel::um::ReadPixel(handle, x, y);
    }
    void MovePointer(int x, int y) const
    {
        tessel::um::MovePointer(x, y);
        tessel::um::RunUntilIdle();
    }
    // A left press and release at the point.
    void Click(int x, int y) const
    {
        MovePointer(x, y);
        tessel::um::PressButton(VK_LBUTTON, true);
        tessel::um::RunUntilIdle();
        tessel::um::PressButton(VK_LBUTTON, false);
        tessel::um::RunUntilIdle();
    }

    HWND handle = nullptr;
    RCPtr<LRootWindow> rootWindow;
    RCPtr<LControl> root;
};

} // namespace Vosk::Testing
