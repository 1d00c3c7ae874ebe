#include "app/FrameworkApp.h"

namespace Vosk
{

LFrameworkApp::LFrameworkApp()
    : m_mainCenter(LNotificationCenterManager::GetInstance()->GetCenter(MainNotificationCenterName)),
      m_mainPostingReceiver(m_mainCenter->GetPostingReceiver())
{
}

LFrameworkApp::~LFrameworkApp()
{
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
