// For the controls' tests: an application whose clock the test sets, with the framework's control classes
// registered, string tables and a skin read from XML, and a headless window (drawn by the recording renderer
// unless a test gives another) whose root control comes from the skin.
#pragma once

#include "app/FakeWindowOSServices.h"
#include "app/FrameworkControlClasses.h"
#include "app/RootWindow.h"
#include "app/TestApplication.h"
#include "controls/Control.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace Vosk::Testing
{

class ClockedApplication : public TestApplication
{
public:
    static RCPtr<ClockedApplication> Create(const RCPtr<LControlFactory>& factory)
    {
        return RCPtr<ClockedApplication>(new ClockedApplication(factory));
    }

    double GetTimeSeconds() override { return seconds; }
    std::uint32_t GetTimeMilliseconds() override { return static_cast<std::uint32_t>(seconds * 1000); }

    double seconds = 0;

protected:
    explicit ClockedApplication(const RCPtr<LControlFactory>& factory) : TestApplication(factory) {}
};

class SkinTestWindow
{
public:
    // The string tables of the application and of the framework, each a <StringTables> document, are read
    // before the application takes the framework's table.
    explicit SkinTestWindow(const std::string& applicationStrings = "<StringTables/>",
                            const std::string& frameworkStrings = "<StringTables/>")
        : app(ClockedApplication::Create(LoadStrings(applicationStrings, frameworkStrings)))
    {
        for (const FrameworkControlClass& entry : GetFrameworkControlClasses())
        {
            Factory().RegisterControlClass(entry.name, entry.createFunction);
        }
    }
    SkinTestWindow(const SkinTestWindow&) = delete;
    SkinTestWindow& operator=(const SkinTestWindow&) = delete;
    ~SkinTestWindow()
    {
        if (window)
        {
            window->SetRootControl(RCPtr<LControl>());
            app->RemoveRootWindow(window);
        }
    }

    LControlFactory& Factory() const { return *const_cast<LControlFactory*>(app->GetControlFactory().Get()); }

    static RCPtr<LControlFactory> LoadStrings(const std::string& application, const std::string& framework)
    {
        const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        const std::string stem = "control-strings-" + std::to_string(std::random_device{}());
        const std::filesystem::path applicationFile = folder / (stem + "-app.xml");
        const std::filesystem::path frameworkFile = folder / (stem + "-framework.xml");
        std::ofstream(applicationFile) << application;
        std::ofstream(frameworkFile) << framework;
        factory->LoadStringTables(StringT<wchar_t, char>(applicationFile.string().c_str()),
                                  StringT<wchar_t, char>(frameworkFile.string().c_str()), 9);
        std::filesystem::remove(applicationFile);
        std::filesystem::remove(frameworkFile);
        return factory;
    }

    // Reads the skin document (colorizers, parts, looks, look lists and one skin) and makes it the current
    // skin.
    void LoadSkin(const std::string& skinXml)
    {
        ASSERT_EQ(Factory().ParseXML(skinXml.c_str(), 0), 0);
        ASSERT_EQ(app->SetSkin(0), 0);
    }

    // Loads the skin and opens the window whose root control is the skin's top control of that name.
    void Open(const std::string& skinXml, const wchar_t* top,
              const RCPtr<LRenderer>& renderer = RecordingRenderer::Create())
    {
        LoadSkin(skinXml);
        window = LRootWindow::Create(renderer, &osWindow);
        app->AddRootWindow(window);
        ASSERT_EQ(window->CreateRootControl(top), 0);
        root = window->GetRootControl();
        ASSERT_TRUE(root);
    }

    // The descendant at the path of names from the root control ("a/b"), as the class asked for; null when
    // there is none.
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

    RCPtr<ClockedApplication> app;
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window;
    RCPtr<LControl> root;
};

} // namespace Vosk::Testing
