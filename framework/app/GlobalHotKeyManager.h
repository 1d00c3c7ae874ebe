// LGlobalHotKeyManager: a table of hot keys whose notifications go to one posting receiver, so that a bound
// key's notification is queued for its owner (a root window or the application) and delivered at its next
// idle pass.
#pragma once

#include "foundation/NotificationDistributor.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"

namespace Vosk
{

class LGlobalHotKeyManager : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LGlobalHotKeyManager> Create(const ConstRCPtr<LNotificationReceiver>& receiver)
    {
        return ConstRCPtr<LGlobalHotKeyManager>(new LGlobalHotKeyManager(receiver));
    }

    const ConstRCPtr<LNotificationReceiver>& GetReceiver() const { return m_receiver; }

protected:
    explicit LGlobalHotKeyManager(const ConstRCPtr<LNotificationReceiver>& receiver) : m_receiver(receiver) {}
    ~LGlobalHotKeyManager() override = default;

private:
    ConstRCPtr<LNotificationReceiver> m_receiver;
};

} // namespace Vosk
