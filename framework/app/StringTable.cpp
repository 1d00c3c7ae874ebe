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

void LStringTable::SetString(const StringT<wchar_t, char>& id, const StringT<wchar_t, char>& text)
{
    m_texts.insert_or_assign(id, text);
}

} // namespace Vosk
