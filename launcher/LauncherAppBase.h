// The application object's base until the program links the MFC subset: the part of CWinApp the launcher
// uses (InitInstance run once by the program's entry, the argument text in m_lpCmdLine, no main window).
// With <afxwin.h> available, CSetupStarter derives from CWinApp instead and this file and LauncherMain.cpp
// go.
#pragma once

#include <windows.h>

#include <string>

class LauncherAppBase
{
public:
    LauncherAppBase();
    virtual ~LauncherAppBase();
    LauncherAppBase(const LauncherAppBase&) = delete;
    LauncherAppBase& operator=(const LauncherAppBase&) = delete;

    // The program's work; FALSE ends the program without a message loop.
    virtual BOOL InitInstance() { return TRUE; }
    // The program's exit code.
    virtual int ExitInstance() { return 0; }

    // The one application object of the program, or null.
    static LauncherAppBase* Current() { return current_; }

    // The command line's argument text, without the program name.
    LPWSTR m_lpCmdLine = nullptr;
    HWND m_hMainWnd = nullptr;

    // Sets the argument text (the program's entry, and tests).
    void SetCommandLine(std::wstring arguments);

private:
    static inline LauncherAppBase* current_ = nullptr;
    std::wstring commandLine_;
};

// The program's entry: the arguments from GetCommandLineW, InitInstance, and ExitInstance when it returns
// FALSE (no message loop runs). Answers the exit code.
int RunLauncherApp();
