// LFrameworkApp: the framework's application object. It owns the notification set-up of the program: the
// main notification center, notification pooling for the application's life, and the idle processing
// that delivers queued notifications on the UI thread.
#pragma once

#include "app/StringTable.h"
#include "foundation/NotificationQueue.h"

#include <atomic>
#include <cstdint>

namespace Vosk
{

// "application": the name of the application's main notification center. Defined with the start-up
// objects.
extern const StringT<wchar_t, char> MainNotificationCenterName;

class LFrameworkApp : public LNotificationClient
{
public:
    // The program's one application object, from its construction to its destruction; null otherwise.
    static LFrameworkApp* GetInstance() { return s_instance.load(std::memory_order_acquire); }

    // The first step of start-up: notification pooling goes on for the life of the application. The
    // application then listens for NID_APP_EXIT_REQ on its main center.
    virtual void RunApplicationStartup();
    // Delivers queued notifications of the centers; true when any still has notifications queued.
    virtual bool ProcessNotifications(bool idle);
    // True once the application has received NID_APP_EXIT_REQ.
    virtual bool IsExiting() const { return m_exiting.load(std::memory_order_acquire) != 0; }

    // Marks the application exiting on NID_APP_EXIT_REQ. An application class that receives other
    // notifications passes them on to this one.
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override;

    const RCPtr<LNotificationCenter>& GetMainNotificationCenter() const { return m_mainCenter; }
    const ConstRCPtr<LNotificationReceiver>& GetMainPostingReceiver() const { return m_mainPostingReceiver; }
    // The loaded string table, or null.
    const LStringTable* GetStringTable() const { return m_stringTable.Get(); }
    void SetStringTable(const RCPtr<LStringTable>& table) { m_stringTable = table; }

protected:
    // On the UI thread, before any other notification work: creates the notification center manager and makes
    // this the program's application object.
    LFrameworkApp();
    // Removes the application's registrations, releases the center manager and switches pooling off,
    // which empties the notification pool.
    ~LFrameworkApp() override;

private:
    static std::atomic<LFrameworkApp*> s_instance;

    RCPtr<LNotificationCenter> m_mainCenter;
    ConstRCPtr<LNotificationReceiver> m_mainPostingReceiver;
    RCPtr<LStringTable> m_stringTable;
    NotificationID m_exitRequestID = nullptr;
    // Read by workers that stop their loops when the application exits.
    std::atomic<std::uint8_t> m_exiting{0};
};

} // namespace Vosk
