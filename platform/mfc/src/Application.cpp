// CWinThread and CWinApp: the idle-driven message loop, start-up and shut-down, and the application profile
// in the registry; the Afx helpers for the current application, message pumping and window classes.
#include <afxdisp.h>
#include <afxpriv.h>
#include <afxwin.h>
#include <objbase.h>

#include <cstdio>
#include <mutex>
#include <string>

void AfxUnlockTempMaps();

namespace
{
// One application per process, but one current thread object per thread. A CWinApp registers in
// both, as its base constructor runs first.
CWinApp* theApp = nullptr;
thread_local CWinThread* currentThread = nullptr;
} // namespace

CWinThread::CWinThread()
{
    // The first object made on a thread stays current; later ones do not replace it. The
    // destructor clears the entry only if it is its own.
    if (currentThread == nullptr)
        currentThread = this;
}

CWinThread::~CWinThread()
{
    if (currentThread == this)
        currentThread = nullptr;
}

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::ExitInstance()
{
    // After WM_QUIT this is the code given to AfxPostQuitMessage. If no message was ever fetched,
    // m_msgCur is still zeroed and the result is 0.
    return static_cast<int>(m_msgCur.wParam);
}

CWnd* CWinThread::GetMainWnd()
{
    return m_pMainWnd;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg)
{
    // The window the message is for, then its parents, may take it first.
    for (HWND hwnd = pMsg->hwnd; hwnd != nullptr; hwnd = ::GetParent(hwnd))
    {
        // GetParent also answers the owner of a popup, so the walk can go on from a dialog to the
        // window that owns it. A thread message has a null hwnd and skips the loop altogether.
        if (CWnd* window = CWnd::FromHandlePermanent(hwnd);
            window != nullptr && window->PreTranslateMessage(pMsg))
            return TRUE;
    }
    return FALSE;
}

BOOL CWinThread::PumpMessage()
{
    // Waits while the queue is empty and answers 0 for WM_QUIT, which is how Run learns that it
    // has to end.
    if (!::GetMessageW(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    if (!PreTranslateMessage(&m_msgCur))
    {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg)
{
    // A mouse move to where the pointer already was, a paint and the system timer do not restart idle time.
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE)
    {
        // Windows also posts mouse moves when the pointer stands still, and counting those would
        // keep restarting idle work. A first WM_MOUSEMOVE at (100, 50) is remembered and gives
        // TRUE; a second one there gives FALSE. WM_NCMOUSEMOVE at the same point is a different
        // message and counts again.
        if (pMsg->message == m_nMsgLast && pMsg->pt.x == m_ptCursorLast.x && pMsg->pt.y == m_ptCursorLast.y)
            return FALSE;
        m_ptCursorLast = pMsg->pt;
        m_nMsgLast = pMsg->message;
        return TRUE;
    }
    return pMsg->message != WM_PAINT && pMsg->message != WM_SYSTIMER;
}

BOOL CWinThread::OnIdle(LONG lCount)
{
    // Two passes per idle period: count 0 asks for another, count 1 releases the temporary objects
    // and answers FALSE.
    if (lCount >= 1)
        AfxUnlockTempMaps();
    return lCount < 1;
}

int CWinThread::Run()
{
    // Starts as true so that idle work runs before the first message if the queue is empty.
    bool idle = true;
    LONG idleCount = 0;
    for (;;)
    {
        // PM_NOREMOVE only looks, leaving the message for PumpMessage. Once OnIdle has answered
        // FALSE this loop is skipped, and PumpMessage sleeps until something arrives.
        while (idle && !::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (!OnIdle(idleCount++))
                idle = false;
        }
        // Handles every waiting message before idle work gets another turn.
        do
        {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&m_msgCur))
            {
                // Activity starts a new idle period, counted from 0 again. After a paint or a
                // timer tick the flag stays as it was.
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

CWinApp::CWinApp(LPCWSTR lpszAppName) : m_pszAppName(lpszAppName)
{
    theApp = this;
}

CWinApp::~CWinApp()
{
    if (theApp == this)
        theApp = nullptr;
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return CWinThread::ExitInstance();
}

int CWinApp::Run()
{
    // Without a main window there is nothing to wait for.
    if (m_pMainWnd == nullptr)
        AfxPostQuitMessage(0);
    // The posted quit goes through the ordinary loop: PumpMessage meets WM_QUIT, and ExitInstance
    // returns its code 0.
    return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG lCount)
{
    return CWinThread::OnIdle(lCount);
}

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey)
{
    // A copy: the caller's text need not outlive the call.
    m_registryKey = lpszRegistryKey != nullptr ? lpszRegistryKey : L"";
    // Taken after the assignment, because assigning may move the string's buffer.
    m_pszRegistryKey = m_registryKey.c_str();
    if (m_pszProfileName == nullptr)
        m_pszProfileName = m_pszAppName;
}

// With the registry key "Firm", the profile "Tool" and the section "Window" the path is
// Software\Firm\Tool\Window. A null registry key or profile drops its level. Creating also makes
// missing levels and opens for writing; otherwise a missing key gives null, so reading leaves no
// empty keys behind.
HKEY CWinApp::OpenSectionKey(LPCWSTR lpszSection, bool create)
{
    std::wstring path = L"Software\\";
    if (m_pszRegistryKey != nullptr)
        path += std::wstring(m_pszRegistryKey) + L"\\";
    const LPCWSTR profile = m_pszProfileName != nullptr ? m_pszProfileName : m_pszAppName;
    if (profile != nullptr)
        path += std::wstring(profile) + L"\\";
    path += lpszSection;
    HKEY key = nullptr;
    const LONG status = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                   KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                               : ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    return status == ERROR_SUCCESS ? key : nullptr;
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPBYTE pData, UINT nBytes)
{
    if (lpszSection == nullptr || lpszEntry == nullptr)
        return FALSE;
    HKEY key = OpenSectionKey(lpszSection, true);
    if (key == nullptr)
        return FALSE;
    const LONG status = ::RegSetValueExW(key, lpszEntry, 0, REG_BINARY, pData, nBytes);
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

BOOL CWinApp::GetProfileBinary(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPBYTE* ppData, UINT* pBytes)
{
    if (ppData == nullptr || pBytes == nullptr)
        return FALSE;
    *ppData = nullptr;
    *pBytes = 0;
    HKEY key = lpszSection != nullptr ? OpenSectionKey(lpszSection, false) : nullptr;
    if (key == nullptr)
        return FALSE;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and gets just the type and the size; the second fetches the
    // data. An empty value or one of another type counts as missing.
    LONG status = ::RegQueryValueExW(key, lpszEntry, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS && type == REG_BINARY && size > 0)
    {
        auto* data = new BYTE[size];
        // On entry size is the buffer's capacity, on return the bytes written. If the value grew
        // in between, the query fails and the buffer is freed.
        status = ::RegQueryValueExW(key, lpszEntry, nullptr, &type, data, &size);
        if (status == ERROR_SUCCESS)
        {
            *ppData = data;
            *pBytes = size;
        }
        else
            delete[] data;
    }
    ::RegCloseKey(key);
    return *ppData != nullptr;
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue)
{
    HKEY key = lpszSection != nullptr && lpszEntry != nullptr ? OpenSectionKey(lpszSection, true) : nullptr;
    if (key == nullptr)
        return FALSE;
    // Keeps the bit pattern, so a negative number survives: -1 is stored as 0xFFFFFFFF and is -1
    // again when GetProfileInt's result is cast to int.
    const DWORD value = static_cast<DWORD>(nValue);
    const LONG status =
        ::RegSetValueExW(key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault)
{
    HKEY key = lpszSection != nullptr ? OpenSectionKey(lpszSection, false) : nullptr;
    if (key == nullptr)
        return static_cast<UINT>(nDefault);
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG status =
        ::RegQueryValueExW(key, lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    ::RegCloseKey(key);
    // A missing value, one of another type and one too large for four bytes all give the default.
    return status == ERROR_SUCCESS && type == REG_DWORD ? value : static_cast<UINT>(nDefault);
}

CWinApp* AfxGetApp()
{
    return theApp;
}

CWinThread* AfxGetThread()
{
    return currentThread != nullptr ? currentThread : theApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    // Before AfxWinInit has run, m_hInstance is null and the executable's own module stands in.
    return theApp != nullptr && theApp->m_hInstance != nullptr ? theApp->m_hInstance
                                                               : ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return AfxGetInstanceHandle();
}

CWnd* AfxGetMainWnd()
{
    CWinThread* thread = AfxGetThread();
    return thread != nullptr ? thread->GetMainWnd() : nullptr;
}

BOOL AfxPumpMessage()
{
    if (CWinThread* thread = AfxGetThread())
        return thread->PumpMessage();
    // A thread without a thread object pumps the plain way.
    thread_local CWinThread plain;
    // Its constructor makes it the thread's current object, so later calls find it through
    // AfxGetThread.
    return plain.PumpMessage();
}

BOOL AfxIsIdleMessage(MSG* pMsg)
{
    if (CWinThread* thread = AfxGetThread())
        return thread->IsIdleMessage(pMsg);
    // Without a thread object no last pointer position is remembered, so each mouse move counts as
    // activity.
    return pMsg->message != WM_PAINT && pMsg->message != WM_SYSTIMER;
}

void AfxPostQuitMessage(int nExitCode)
{
    ::PostQuitMessage(nExitCode);
}

BOOL AfxRegisterClass(WNDCLASSW* lpWndClass)
{
    WNDCLASSW existing;
    // An existing class is kept as it is; the other fields of lpWndClass are then not applied.
    if (::GetClassInfoW(lpWndClass->hInstance, lpWndClass->lpszClassName, &existing))
        return TRUE; // registered before, by this module
    return ::RegisterClassW(lpWndClass) != 0;
}

LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    // One name per combination, made from the values as MFC makes it, kept for the life of the process.
    static std::mutex mutex;
    static std::map<std::wstring, std::wstring> names;
    wchar_t name[96];
    // Equal arguments give the same name and so share one class. With 16-digit pointers and an
    // 8-digit style the text is 4 + 64 + 8 + 4 = 80 characters, which fits the buffer.
    std::swprintf(name, 96, L"Afx:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()), nClassStyle,
                  static_cast<void*>(hCursor), static_cast<void*>(hbrBackground), static_cast<void*>(hIcon));
    // Held through the registration, so no other thread is given a name whose class does not exist
    // yet.
    std::lock_guard lock(mutex);
    auto [it, added] = names.try_emplace(name, name);
    if (added)
    {
        WNDCLASSW wc{};
        wc.style = nClassStyle;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hIcon = hIcon;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.lpszClassName = it->second.c_str();
        if (!AfxRegisterClass(&wc))
        {
            // Taken out again so that a later call retries instead of returning the name of an
            // unregistered class.
            names.erase(it);
            AfxThrowResourceException();
        }
    }
    // Map nodes do not move when others are added, so the pointer stays valid.
    return it->second.c_str();
}

void AfxThrowResourceException()
{
    throw new CResourceException();
}

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return FALSE;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    if (app->m_pszAppName == nullptr)
    {
        WCHAR path[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameW(hInstance, path, MAX_PATH);
        // A length of MAX_PATH means that the path was cut off; the name is then left empty, as it
        // is when the call fails with 0.
        std::wstring name(path, length < MAX_PATH ? length : 0);
        // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
        // whole text. C:\Apps\Tool.v2.exe becomes Tool.v2.exe here and Tool.v2 on the next line.
        name = name.substr(name.find_last_of(L"\\/") + 1);
        app->m_appName = name.substr(0, name.rfind(L'.'));
        app->m_pszAppName = app->m_appName.c_str();
    }
    return TRUE;
}

namespace
{
// Per thread, as the apartment is: AfxWinTerm has to run on the thread that called AfxOleInit.
thread_local bool oleStarted = false;
} // namespace

BOOL AfxOleInit()
{
    if (oleStarted)
        return TRUE;
    // S_FALSE, for a thread already initialised this way, is a success and also needs its own
    // CoUninitialize. A thread in the other apartment model makes the call fail.
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return FALSE;
    oleStarted = true;
    return TRUE;
}

void AfxWinTerm()
{
    if (oleStarted)
    {
        ::CoUninitialize();
        // Keeps a second AfxWinTerm from ending OLE twice and lets AfxOleInit start it again.
        oleStarted = false;
    }
    AfxUnlockTempMaps();
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    if (!AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow))
        return -1;
    CWinApp* app = AfxGetApp();
    if (!app->InitApplication())
        return -1;
    if (!app->InitInstance())
    {
        // A refused start may already have made the main window; it is destroyed, and the program
        // ends without entering the message loop.
        if (app->m_pMainWnd != nullptr)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
