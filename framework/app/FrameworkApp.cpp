#include "app/FrameworkApp.h"

#include "foundation/ExceptionMessage.h"

namespace Vosk
{

namespace
{

// The exception texts of the running application's string table.
bool ApplicationExceptionFormat(StringT<wchar_t, char>& format)
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    const LStringTable* table = application != nullptr ? application->GetStringTable() : nullptr;
    if (table == nullptr)
    {
        return false;
    }
    if (!table->GetString(L"EXCEPTION_ID", format))
    {
        format = StringT<wchar_t, char>();
    }
    return true;
}

} // namespace

std::atomic<LFrameworkApp*> LFrameworkApp::s_instance{nullptr};

LFrameworkApp::LFrameworkApp()
    : m_mainCenter(LNotificationCenterManager::GetInstance()->GetCenter(MainNotificationCenterName)),
      m_mainPostingReceiver(m_mainCenter->GetPostingReceiver())
{
    s_instance.store(this, std::memory_order_release);
    SetExceptionFormatLookup(&ApplicationExceptionFormat);
}

LFrameworkApp::~LFrameworkApp()
{
    SetExceptionFormatLookup(nullptr);
    s_instance.store(nullptr, std::memory_order_release);
    UnregisterAll();
    m_mainPostingReceiver = ConstRCPtr<LNotificationReceiver>();
    m_mainCenter = RCPtr<LNotificationCenter>();
    NotificationCenterManagerInstance = RCPtr<LNotificationCenterManager>();
    LNotification::SetPoolingEnabled(false);
}

void LFrameworkApp::RunApplicationStartup()
{
    LNotification::SetPoolingEnabled(true);
    m_exitRequestID = Register(m_mainCenter, L"NID_APP_EXIT_REQ", 0);
}

std::int32_t LFrameworkApp::Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                                    const RCPtr<LNotification>& notification)
{
    if (m_exitRequestID != nullptr && notification && notification->GetID() == m_exitRequestID)
    {
        m_exiting.store(1, std::memory_order_release);
    }
    return LNotificationClient::Receive(distributor, notification);
}

bool LFrameworkApp::ProcessNotifications(bool idle)
{
    return NotificationCenterManagerInstance && NotificationCenterManagerInstance->ProcessNotifications(idle);
}

} // namespace Vosk
