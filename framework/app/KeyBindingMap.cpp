/*
 * Keeps lists of key codes under interned command names and searches them both ways. A lookup by
 * name goes straight to its list; a lookup by key walks the lists one after another. AddBinding
 * makes that walk before it stores a key, so no key stands in two lists, and LoadFromStringTable
 * adds its entries through AddBinding.
 */
#include "app/KeyBindingMap.h"

namespace Vosk
{

Array<KeyCode> KeyBindingMap::GetKeyCodes(const wchar_t* name) const
{
    if (name == nullptr || name[0] == 0)
    {
        return Array<KeyCode>();
    }
    const auto it = m_bindings.find(InternNotificationID(name));
    return it != m_bindings.end() ? it->second : Array<KeyCode>();
}

StringT<wchar_t, char> KeyBindingMap::FindNotification(const KeyCode& key) const
{
    for (const auto& [name, keys] : m_bindings)
    {
        // The direction does not change the answer, as a key stands at most once in the whole map.
        for (std::int32_t i = keys.GetCount() - 1; i >= 0; --i)
        {
            if (keys.GetAt(i) == key)
            {
                return StringT<wchar_t, char>(name);
            }
        }
    }
    return StringT<wchar_t, char>();
}

bool KeyBindingMap::HasNotification(const wchar_t* name) const
{
    return name != nullptr && name[0] != 0 && m_bindings.count(InternNotificationID(name)) != 0;
}

VOSKRESULT KeyBindingMap::AddBinding(const KeyCode& key, const wchar_t* name)
{
    if (!FindNotification(key).IsEmpty() || name == nullptr || name[0] == 0)
    {
        return VOSK_E_INVALIDARG;
    }
    m_bindings[InternNotificationID(name)].Add(key);
    return VOSK_S_OK;
}

VOSKRESULT KeyBindingMap::LoadFromStringTable(const ConstRCPtr<LStringTable>& table,
                                              const StringT<wchar_t, char>& prefix)
{
    if (!table)
    {
        return VOSK_E_INVALIDARG;
    }
    StringT<wchar_t, char> lead = prefix;
    lead.AppendChar(L'.');
    for (const auto& [id, text] : table->GetMap())
    {
        // The match must be at position 0: for the prefix GHK, "GHKX.A" lacks "GHK." and "X.GHK.A"
        // has it at 2.
        if (id.Find(lead) != 0)
        {
            continue;
        }
        const wchar_t* chars = id.GetChars();
        std::int32_t lastDot = id.GetLength() - 1;
        // Needs no bounds check: the ID starts with lead, whose last character is a dot.
        // "GHK.menu.NID_SAVE" gives NID_SAVE.
        while (chars[lastDot] != L'.')
        {
            --lastDot;
        }
        // A second binding of an equal key is dropped: the first entry in ID order wins.
        AddBinding(KeyCode::Parse(text), chars + lastDot + 1);
    }
    return VOSK_S_OK;
}

KeyCode KeyBindingMap::GetFirstKeyCode(const wchar_t* name) const
{
    const Array<KeyCode> keys = GetKeyCodes(name);
    return keys.GetCount() > 0 ? keys.GetAt(0) : KeyCode();
}

} // namespace Vosk
