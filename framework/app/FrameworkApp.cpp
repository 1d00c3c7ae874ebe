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
}

bool LFrameworkApp::ProcessNotifications(bool idle)
{
    return NotificationCenterManagerInstance && NotificationCenterManagerInstance->ProcessNotifications(idle);
}

} // namespace Vosk
