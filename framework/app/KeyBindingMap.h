// KeyBindingMap: commands, told by their notification names, bound to key codes. A control's local "LHK"
// keys, a root window's and the application's "GHK" hot keys are all such maps. No key is bound twice in one
// map, so a key matches at most one command.
#pragma once

#include "app/KeyCode.h"
#include "app/StringTable.h"
#include "foundation/Array.h"
#include "foundation/Notification.h"
#include "foundation/VoskResult.h"

#include <cstdint>
#include <functional>
#include <map>

namespace Vosk
{

class KeyBindingMap
{
public:
    // A copy of the keys bound to the name, in the order they were added; empty without a binding.
    Array<KeyCode> GetKeyCodes(const wchar_t* name) const;
    // The name bound to an equal key; empty when none is.
    StringT<wchar_t, char> FindNotification(const KeyCode& key) const;
    bool HasNotification(const wchar_t* name) const;
    // 0; E_INVALIDARG when the key is bound already (under any name) or the name is empty.
    VOSKRESULT AddBinding(const KeyCode& key, const wchar_t* name);
    // Binds every entry whose ID begins with the prefix and a dot: the command is the ID's part after its
    // last dot, the key the parsed text. Keys bound already are skipped. 0; E_INVALIDARG for a null table.
    VOSKRESULT LoadFromStringTable(const ConstRCPtr<LStringTable>& table,
                                   const StringT<wchar_t, char>& prefix);
    // The first key of the name, or the empty key code.
    KeyCode GetFirstKeyCode(const wchar_t* name) const;
    void Clear() { m_bindings.clear(); }
    bool IsEmpty() const { return m_bindings.empty(); }

private:
    // Ordered by the interned name's identity.
    std::map<NotificationID, Array<KeyCode>, std::less<>> m_bindings;
};

} // namespace Vosk
