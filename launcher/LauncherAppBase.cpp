#include "LauncherAppBase.h"

#include <processenv.h>

LauncherAppBase::LauncherAppBase()
{
    current_ = this;
    SetCommandLine(L"");
}

LauncherAppBase::~LauncherAppBase()
{
    if (current_ == this)
        current_ = nullptr;
}

void LauncherAppBase::SetCommandLine(std::wstring arguments)
{
    commandLine_ = std::move(arguments);
    m_lpCmdLine = commandLine_.data();
}

int RunLauncherApp()
{
    LauncherAppBase* app = LauncherAppBase::Current();
    if (app == nullptr)
        return -1;
    // The argument text follows the program name (quoted, or up to the first blank) and the blanks after it.
    const std::wstring line = GetCommandLineW();
    size_t at = 0;
    if (!line.empty() && line[0] == L'"')
    {
        at = line.find(L'"', 1);
        at = at == std::wstring::npos ? line.size() : at + 1;
    }
    else
    {
        while (at < line.size() && line[at] != L' ' && line[at] != L'\t')
            ++at;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t'))
        ++at;
    app->SetCommandLine(line.substr(at));
    // The launcher has no window, so no message loop runs whatever InitInstance answers.
    app->InitInstance();
    return app->ExitInstance();
}
