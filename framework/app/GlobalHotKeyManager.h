// LGlobalHotKeyManager: a table of hot keys whose notifications go to one posting receiver, so that a bound
// key's notification is queued for its owner (a root window or the application) and delivered at its next
// idle pass.
#pragma once

#include "app/KeyBindingMap.h"
#include "foundation/NotificationDistributor.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"

#include <cstdint>

namespace Vosk
{

class LGlobalHotKeyManager : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LGlobalHotKeyManager> Create(const ConstRCPtr<LNotificationReceiver>& receiver)
    {
        return ConstRCPtr<LGlobalHotKeyManager>(new LGlobalHotKeyManager(receiver));
    }

    // 0 when the key is bound: its notification goes to the receiver. 1 when it is not bound.
    std::int32_t HandleKey(const KeyCode& key) const;

    // The owner loads and empties the bindings; menus read them for accelerator texts.
    KeyBindingMap& GetBindings() const { return m_bindings; }
    const ConstRCPtr<LNotificationReceiver>& GetReceiver() const { return m_receiver; }

protected:
    explicit LGlobalHotKeyManager(const ConstRCPtr<LNotificationReceiver>& receiver) : m_receiver(receiver) {}
    ~LGlobalHotKeyManager() override = default;

private:
    // The manager is shared through ConstRCPtr; its bindings are its owner's to change.
    mutable KeyBindingMap m_bindings;
    ConstRCPtr<LNotificationReceiver> m_receiver;
};

} // namespace Vosk
