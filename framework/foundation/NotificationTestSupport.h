// Distributors and clients for the notification tests.
#pragma once

#include "foundation/NotificationDistributor.h"

#include <functional>
#include <string>
#include <vector>

namespace Vosk::Testing
{

// Adds only a factory to the base class, so that a test can have a distributor without a queue or
// a center.
class Distributor : public LNotificationDistributor
{
public:
    static RCPtr<Distributor> Create() { return RCPtr<Distributor>(new Distributor()); }
};

// Logs its name for every notification it receives, then runs its action.
class Recorder : public LNotificationClient
{
public:
    using Action =
        std::function<void(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)>;

    // The log is held by reference and must outlive the recorder. Recorders that share one log
    // show the order of delivery among them.
    static RCPtr<Recorder> Create(std::vector<std::string>& log, const std::string& name,
                                  bool* destroyed = nullptr)
    {
        return RCPtr<Recorder>(new Recorder(log, name, destroyed));
    }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override
    {
        // Both entries are made before the action runs, so deliveries nested inside the action are
        // logged after this one.
        m_log.push_back(m_name);
        // Holds a reference, so a delivered notification stays alive and tests can compare its
        // address later.
        received.push_back(notification);
        if (action)
        {
            action(distributor, notification);
        }
        return 0;
    }

    Action action;
    std::vector<RCPtr<LNotification>> received;

private:
    Recorder(std::vector<std::string>& log, const std::string& name, bool* destroyed)
        : m_log(log), m_name(name), m_destroyed(destroyed)
    {
    }
    ~Recorder() override
    {
        // The flag is optional; when given, it must still exist when the last reference to the
        // recorder goes.
        if (m_destroyed != nullptr)
        {
            *m_destroyed = true;
        }
    }

    std::vector<std::string>& m_log;
    std::string m_name;
    bool* m_destroyed;
};

// Makes a notification without a parameter; an empty name gives a null pointer.
inline RCPtr<LNotification> Make(const wchar_t* name)
{
    return LNotification::Create(name, RCPtr<LRefCountedObject>());
}

} // namespace Vosk::Testing
