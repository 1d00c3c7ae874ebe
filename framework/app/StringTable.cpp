/*
 * Looks up, stores and lists texts through one ordered map, m_texts. Both listing methods empty
 * the caller's array before they fill it, so old entries never mix with the result, and a lookup
 * never adds an ID.
 */
#include "app/StringTable.h"

namespace Vosk
{

bool LStringTable::GetString(const wchar_t* id, StringT<wchar_t, char>& text) const
{
    const auto it = m_texts.find(StringT<wchar_t, char>(id));
    if (it == m_texts.end())
    {
        return false;
    }
    text = it->second;
    return true;
}

VOSKRESULT LStringTable::SetString(const wchar_t* id, const StringT<wchar_t, char>& text)
{
    if (id == nullptr || id[0] == 0)
    {
        return VOSK_E_INVALIDARG;
    }
    const auto [it, added] = m_texts.insert_or_assign(StringT<wchar_t, char>(id), text);
    return added ? VOSK_S_OK : VOSK_S_FALSE;
}

void LStringTable::GetStrings(IArray<Entry>& entries) const
{
    entries.Clear();
    for (const auto& [id, text] : m_texts)
    {
        entries.Add(Entry(id, text));
    }
}

VOSKRESULT LStringTable::GetStringsWithPrefix(const StringT<wchar_t, char>& prefix,
                                              IArray<Entry>& entries) const
{
    entries.Clear();
    // The map is in ID order, so the matching IDs are one run from the prefix on.
    for (auto it = m_texts.lower_bound(prefix); it != m_texts.end(); ++it)
    {
        // With prefix "ab" and the IDs "aa", "ab", "abc" and "b", the loop starts at "ab", takes
        // "abc" and stops at "b", which is shorter than the prefix.
        if (it->first.GetLength() < prefix.GetLength() || !(it->first.Left(prefix.GetLength()) == prefix))
        {
            break;
        }
        entries.Add(*it);
    }
    return VOSK_S_OK;
}

} // namespace Vosk
