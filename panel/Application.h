// LApplication: the control panel's application object, and ApplicationInstance, the process-wide pointer
// to it. The pointer is null while the program loads; the program's run step
// (MFCFrameworkApp<LApplication>::Run) stores the application in it and empties it again after the
// application's shut-down, before static destruction begins.
//
// The application owns the one device-control engine from its start-up to its destruction and hands it to
// the views.
#pragma once

#include "panel/ApplicationBase.h"

#include <RootModuleEngine.h>

namespace Vosk
{

class LApplication : public LApplicationBase<LApplication>
{
public:
    // The program's application object for the command line its shell was started with.
    static RCPtr<LApplication> Create(const ConstRCPtr<LControlFactory>& factory,
                                      const ConstRCPtr<LStringTable>& frameworkStringTable,
                                      const StringT<wchar_t, char>& commandLine, std::int32_t language)
    {
        return RCPtr<LApplication>(
            new LApplication(factory, frameworkStringTable, commandLine.ToUTF8(), language));
    }

    // The company, product and version of the program's version block.
    void GetApplicationName(StringT<wchar_t, char>& name) override;
    void GetCompanyName(StringT<wchar_t, char>& name) override;
    void GetProductName(StringT<wchar_t, char>& name) override;
    void GetProductVersion(StringT<wchar_t, char>& version) override;
    // The program's drop cursors (resources 102 and 103), no cursor for the splitter, rotation and
    // magnifier names, else the system cursors.
    HCURSOR GetCursor(const StringT<wchar_t, char>& cursorName) override;
    // The command line's "renderer_gdi" switch (any case, after "-" or "/") stores the GDI+ renderer for
    // this and every later start. 0.
    std::int32_t SelectRenderer(const StringT<wchar_t, char>& commandLine) override;
    // A command line handed over by a second start: ignored.
    std::int32_t OnCommandLine(const StringT<wchar_t, char>& commandLine) override;
    // The framework's start-up; after it succeeded the application's control classes are registered and the
    // engine is created and initialised. With two skins,
    // the large one is chosen above 159 dots per inch. The framework start-up's result.
    std::int32_t RunApplicationStartup() override;
    // The main window's root control decides when it is the main control; without one the program may end.
    bool CanExit() override;

    RCPtr<LRootModuleEngine> GetRootModuleEngine() const { return m_engine; }

protected:
    LApplication(const ConstRCPtr<LControlFactory>& factory,
                 const ConstRCPtr<LStringTable>& frameworkStringTable, const StringT<char, wchar_t>& name,
                 std::int32_t language)
        : LApplicationBase<LApplication>(factory, frameworkStringTable, name, language)
    {
    }
    ~LApplication() override = default;

private:
    RCPtr<LRootModuleEngine> m_engine;
};

extern ConstRCPtr<LApplication> ApplicationInstance;

} // namespace Vosk
