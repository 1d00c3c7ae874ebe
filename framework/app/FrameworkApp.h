// LFrameworkApp: the framework's application object. It owns the notification set-up of the program: the
// main notification center, notification pooling for the application's life, and the idle processing
// that delivers queued notifications on the UI thread.
#pragma once

#include "app/StringTable.h"
#include "foundation/NotificationQueue.h"

namespace Vosk
{

// "application": the name of the application's main notification center. Defined with the start-up
// objects.
extern const StringT<wchar_t, char> MainNotificationCenterName;

class LFrameworkApp : public LNotificationClient
{
public:
    // The first step of start-up: notification pooling goes on for the life of the application.
    virtual void RunApplicationStartup();
    // Delivers queued notifications of the centers; true when any still has notifications queued.
    virtual bool ProcessNotifications(bool idle);
    virtual bool IsExiting() const { return m_exiting != 0; }

    const RCPtr<LNotificationCenter>& GetMainNotificationCenter() const { return m_mainCenter; }
    const ConstRCPtr<LNotificationReceiver>& GetMainPostingReceiver() const { return m_mainPostingReceiver; }
    // The loaded string table, or null.
    const LStringTable* GetStringTable() const { return m_stringTable.Get(); }
    void SetStringTable(const RCPtr<LStringTable>& table) { m_stringTable = table; }

protected:
    // On the UI thread, before any other notification work: creates the notification center manager.
    LFrameworkApp();
    // Removes the application's registrations, releases the center manager and switches pooling off,
    // which empties the notification pool.
    ~LFrameworkApp() override;

    void SetExiting() { m_exiting = 1; }

private:
    RCPtr<LNotificationCenter> m_mainCenter;
    ConstRCPtr<LNotificationReceiver> m_mainPostingReceiver;
    RCPtr<LStringTable> m_stringTable;
    std::uint8_t m_exiting = 0;
};

} // namespace Vosk
