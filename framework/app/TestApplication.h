// TestApplication: a framework application for tests, with the operations an application class fills answered
// from fields the test sets, settings in memory and a message loop that runs idle passes until the
// application is exiting.
#pragma once

#include "app/FrameworkApp.h"
#include "controls/Control.h"
#include "controls/StatusBar.h"

#include <cmath>
#include <map>
#include <vector>

namespace Vosk
{

// Settings kept in one map of integers. File handles and names are ignored, so all files share the
// same values. Text and array writes report success but store nothing.
class TestSettings : public IIniFileManager
{
public:
    std::int32_t Load(const String&) override { return 0; }
    std::int32_t Unload() override { return 0; }
    std::int32_t OpenIniFile(const String&, const String&, const String&, std::int32_t& handle) override
    {
        handle = 1;
        return 0;
    }
    std::int32_t WriteIniFile(std::int32_t) override { return 0; }
    // Sees integer keys only: those written through SetIniValueInt or put into values directly.
    bool DoesNodeExist(std::int32_t, const String& key) override { return values.count(key) != 0; }
    std::int32_t CloseIniFile(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t GetIniValueInt(std::int32_t, const String& key, std::int32_t defaultValue,
                                std::int32_t& value) override
    {
        // Searches with find because operator[] would add a missing key, and DoesNodeExist would
        // then report it after a mere read.
        const auto it = values.find(key);
        value = it != values.end() ? it->second : defaultValue;
        return 0;
    }
    std::int32_t SetIniValueInt(std::int32_t, const String& key, std::int32_t value) override
    {
        values[key] = value;
        return 0;
    }
    std::int32_t GetIniValueStr(std::int32_t, const String&, const String& defaultText, String& text) override
    {
        text = defaultText;
        return 0;
    }
    std::int32_t SetIniValueStr(std::int32_t, const String&, const String&) override { return 0; }
    std::int32_t GetKeyCount(std::int32_t, const String&, std::int32_t& count) override
    {
        count = 0;
        return 0;
    }
    // Fails for every index, in keeping with the key count of 0 that GetKeyCount reports.
    std::int32_t GetKeyNameAt(std::int32_t, const String&, std::int32_t, String&) override
    {
        return VOSK_E_FAIL;
    }
    std::int32_t GetArrayCount(std::int32_t, const String&, std::int32_t& count) override
    {
        count = 0;
        return 0;
    }
    std::int32_t SetArrayCount(std::int32_t, const String&, std::int32_t) override { return 0; }
    std::int32_t GetArrayItemAt(std::int32_t, const String&, std::int32_t, String&) override
    {
        return VOSK_E_FAIL;
    }
    std::int32_t SetArrayItemAt(std::int32_t, const String&, std::int32_t, const String&) override
    {
        return 0;
    }
    std::int32_t RemoveArrayItemAt(std::int32_t, const String&, std::int32_t) override { return 0; }

    std::map<String, std::int32_t> values;
};

// Answers the framework's questions with constants or from the public fields below, which a test
// may change at any moment, since each call reads them afresh. Calls with an effect worth checking
// leave it in messageBoxes or settings.
class TestApplication : public LFrameworkApp
{
public:
    // The default argument is evaluated on each call, so applications created without a factory
    // don't share one.
    static RCPtr<TestApplication> Create(
        const ConstRCPtr<LControlFactory>& factory = LControlFactory::Create(L"app"))
    {
        return RCPtr<TestApplication>(new TestApplication(factory));
    }

    void GetCompanyName(StringT<wchar_t, char>& name) override { name = L"Corvid"; }
    void GetProductName(StringT<wchar_t, char>& name) override { name = L"Tessel"; }
    void GetProductVersion(StringT<wchar_t, char>& version) override { version = L"1.0.0"; }
    void GetSettingsVersion(StringT<wchar_t, char>& version) override { version = L"1_0_0"; }
    void GetApplicationName(StringT<wchar_t, char>& name) override { name = L"Tessel"; }
    void GetRootControlName(StringT<wchar_t, char>& name) override { name = L"mainControl"; }
    HCURSOR GetCursor(const StringT<wchar_t, char>& name) override
    {
        if (name.IsEmpty())
        {
            return arrowCursor;
        }
        return name == StringT<wchar_t, char>(L"UI_CURSOR_WAIT") ? waitCursor : nullptr;
    }
    void GetStatusBar(ConstRCPtr<LStatusBar>& bar) override { bar = statusBar; }
    std::int32_t GetLanguageID() override { return 9; }
    // The face, size and style are filled in even when defaultFontResult holds a failure code, so
    // a caller has to look at the result.
    std::int32_t GetDefaultFont(StringT<wchar_t, char>& faceName, float& size, std::int32_t& style) override
    {
        faceName = L"System Sans";
        size = 8.25f;
        style = 0;
        return defaultFontResult;
    }
    void GetWorkArea(LongRect& area) override { area = LongRect{0, 0, 1920, 1080}; }
    void GetFolder(StringT<wchar_t, char>& folder, std::int32_t) override { folder = L"::"; }
    // The clock the tests step.
    double GetTimeSeconds() override { return seconds; }
    std::uint32_t GetTimeMilliseconds() override
    {
        // Rounds, because a product such as seconds * 1000 can land just below the whole
        // millisecond and truncation would lose one. The 32-bit result wraps to 0 after 4294967295
        // ms, about 49.7 days.
        return static_cast<std::uint32_t>(std::llround(seconds * 1000));
    }
    void GetSystemTime(std::int32_t (&fields)[8]) override
    {
        for (std::int32_t& field : fields)
        {
            field = 0;
        }
    }
    std::int32_t GetKeyState(std::int32_t virtualKey, bool& down, bool& toggled) override
    {
        // Having an entry is what counts as down, whatever bool it maps to; erase the entry to
        // release the key.
        down = keysDown.count(virtualKey) != 0;
        toggled = false;
        return 0;
    }
    // Returns at once with 1 instead of waiting for a user; the calls stay in messageBoxes in the
    // order they were made.
    std::int32_t ShowMessageBox(const StringT<wchar_t, char>& message, const StringT<wchar_t, char>& caption,
                                std::uint32_t style) override
    {
        messageBoxes.push_back({message, caption, style});
        return 1;
    }
    IIniFileManager* GetIniFileManager() override { return &settings; }
    std::int32_t GetIniFile(std::int32_t kind) override { return kind == 1 ? userSettingsFile : 0; }
    std::int32_t CreateControl(RCPtr<LControl>& control, const RCPtr<LControlDescriptor>& descriptor) override
    {
        // GetControlFactory gives access to a const factory, while creating a control needs a
        // mutable one, hence the cast. The control is made with a null second argument, and a null
        // result becomes VOSK_E_FAIL.
        control = const_cast<LControlFactory*>(GetControlFactory().Get())
                      ->CreateControl(descriptor, RCPtr<LControl>());
        return control ? 0 : VOSK_E_FAIL;
    }
    std::int32_t RunModalWindow(const RCPtr<LControl>&) override { return VOSK_E_NOTIMPL; }
    std::int32_t OpenWindow(const RCPtr<LControl>&) override { return VOSK_E_NOTIMPL; }
    // Keeps no display count, unlike the Win32 call: hiding twice gives -1 both times, and one
    // show gives 0.
    std::int32_t ShowCursor(bool show) override { return show ? 0 : -1; }
    // Accepts the position but leaves systemCursor alone, so GetSystemCursorPos goes on reporting
    // what the test set.
    std::int32_t SetCursorPos(std::int32_t, std::int32_t) override { return 0; }
    void GetSystemCursorPos(LongPoint& point) override { point = systemCursor; }
    std::int32_t GetRendererType() override { return 1; }
    std::int32_t CreateMainWindow(std::int32_t) override { return 0; }
    // Idle passes until the application is exiting: the tests post what it needs before it runs.
    void RunMessageLoop() override
    {
        if (messageLoopThrows)
        {
            throw std::runtime_error("message loop");
        }
        // The limit of 8 passes ends the loop even if nothing makes the application exit. The
        // state is checked before each pass: an application already exiting gets none, and one
        // that begins to exit in the third pass gets no fourth.
        for (int pass = 0; pass < 8 && !IsExiting(); ++pass)
        {
            OnIdle(true);
        }
    }

    // ShowMessageBox fills this by position from a braced list, so the order of the members
    // matters.
    struct MessageBox
    {
        StringT<wchar_t, char> message;
        StringT<wchar_t, char> caption;
        std::uint32_t style;
    };

    // Made-up handle values, distinct and not null, meant for comparing; no cursor is loaded
    // behind them.
    HCURSOR waitCursor = reinterpret_cast<HCURSOR>(0x57);
    // The application's cursor of the empty name.
    HCURSOR arrowCursor = reinterpret_cast<HCURSOR>(0x41);
    ConstRCPtr<LStatusBar> statusBar;
    std::int32_t defaultFontResult = 0;
    std::int32_t userSettingsFile = 1;
    bool messageLoopThrows = false;
    std::map<std::int32_t, bool> keysDown;
    LongPoint systemCursor;
    // GetIniFileManager hands out a plain pointer to this member, which is valid only as long as
    // the application lives.
    TestSettings settings;
    std::vector<MessageBox> messageBoxes;
    double seconds = 0;

protected:
    // A null factory is allowed and leads to a null string table; without the check it would be
    // dereferenced before the base class is even constructed.
    explicit TestApplication(const ConstRCPtr<LControlFactory>& factory)
        : LFrameworkApp(factory,
                        factory ? ConstRCPtr<LStringTable>(factory->GetFrameworkStringTable())
                                : ConstRCPtr<LStringTable>(),
                        StringT<char, wchar_t>(StringT<wchar_t, char>(L"Tessel")))
    {
    }
};

} // namespace Vosk
