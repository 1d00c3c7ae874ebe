// LStringTable: an ordered map from string ID to text (IDs compared code unit by code unit). A control's or
// the application's table of user-visible texts, and a descriptor's create parameters.
#pragma once

#include "foundation/Array.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"
#include "foundation/VoskResult.h"

#include <cstdint>
#include <map>
#include <utility>

namespace Vosk
{

class LStringTable : public virtual LRefCountedObject
{
public:
    using Map = std::map<StringT<wchar_t, char>, StringT<wchar_t, char>>;
    using Entry = std::pair<StringT<wchar_t, char>, StringT<wchar_t, char>>;

    // A new table holding a copy of texts.
    static RCPtr<LStringTable> Create(const Map& texts = Map())
    {
        return RCPtr<LStringTable>(new LStringTable(texts));
    }

    // True and the text when the ID exists; false, text untouched, otherwise.
    bool GetString(const wchar_t* id, StringT<wchar_t, char>& text) const;
    // E_INVALIDARG for an empty ID; 0 when the ID was added, 1 when its text was replaced.
    VOSKRESULT SetString(const wchar_t* id, const StringT<wchar_t, char>& text);
    // Every entry in ID order.
    void GetStrings(IArray<Entry>& entries) const;
    // The entries whose IDs begin with the prefix (case-sensitive), in ID order. 0.
    VOSKRESULT GetStringsWithPrefix(const StringT<wchar_t, char>& prefix, IArray<Entry>& entries) const;
    const Map& GetMap() const { return m_texts; }

protected:
    explicit LStringTable(const Map& texts) : m_texts(texts) {}
    ~LStringTable() override = default;

private:
    Map m_texts;
};

} // namespace Vosk
