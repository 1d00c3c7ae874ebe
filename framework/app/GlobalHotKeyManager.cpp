/*
 * Looks up a pressed key's binding and hands the bound notification to the receiver; the return
 * value reports the binding, not the delivery.
 */
#include "app/GlobalHotKeyManager.h"

namespace Vosk
{

std::int32_t LGlobalHotKeyManager::HandleKey(const KeyCode& key) const
{
    const StringT<wchar_t, char> name = m_bindings.FindNotification(key);
    if (name.IsEmpty())
    {
        return 1;
    }
    const RCPtr<LNotification> notification =
        LNotification::Create(name.GetChars(), RCPtr<LRefCountedObject>());
    // Without a receiver, a bound key still counts as handled and returns 0.
    if (notification && m_receiver)
    {
        const_cast<LNotificationReceiver*>(m_receiver.Get())
            ->Receive(ConstRCPtr<LNotificationDistributor>(), notification);
    }
    return 0;
}

} // namespace Vosk
