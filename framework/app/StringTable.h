// LStringTable: the application's texts of the current language, by ID.
#pragma once

#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"

#include <map>

namespace Vosk
{

class LStringTable : public virtual LRefCountedObject
{
public:
    static RCPtr<LStringTable> Create() { return RCPtr<LStringTable>(new LStringTable()); }

    // The text of the ID (exact match by UTF-16 code units): true and the text in text; false, text
    // unchanged, when the ID has none.
    bool GetString(const wchar_t* id, StringT<wchar_t, char>& text) const;
    void SetString(const StringT<wchar_t, char>& id, const StringT<wchar_t, char>& text);

protected:
    LStringTable() = default;

private:
    std::map<StringT<wchar_t, char>, StringT<wchar_t, char>> m_texts;
};

} // namespace Vosk
