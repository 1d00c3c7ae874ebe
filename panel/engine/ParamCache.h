// LParamCache: the last known value of each device parameter, by index from the tree's FirstParamID. A
// descriptor given to the cache carries the index in place of the id. A qualified value lives inside its
// entry, which is then a ParamValues list. The cache has no lock: its owner serialises access.
#pragma once

#include <foundation/Array.h>
#include <foundation/ParamRecords.h>
#include <foundation/RCPtr.h>
#include <foundation/RefCountedObject.h>
#include <foundation/Variant.h>

#include <cstdint>

class LParamCache : public virtual Vosk::LRefCountedObject
{
public:
    // count entries, all empty.
    static Vosk::RCPtr<LParamCache> Create(std::uint32_t count);

    // 0 after a change, 1 when the entry held the value already, -1 for an index not below the count or a
    // qualified value whose entry cannot be read as a list. notify calls OnValueChanged after a change.
    virtual std::int32_t SetValue(const Vosk::ParamDescriptor& descriptor, const Vosk::Variant& value,
                                  bool notify);
    // 0 with a copy of the entry (an empty qualifier) or ParamValues::Find's answer (a qualifier); -1 for an
    // index not below the count. The value is emptied first.
    virtual std::int32_t GetValue(const Vosk::ParamDescriptor& descriptor, Vosk::Variant& value);
    virtual void OnDefaultsFilled(bool filled);
    // E_NOTIMPL: this cache tells nobody.
    virtual std::int32_t OnValueChanged(std::uint32_t index, const Vosk::Variant& value);

    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_entries.GetCount()); }

protected:
    explicit LParamCache(std::uint32_t count);
    ~LParamCache() override = default;

private:
    Vosk::Array<Vosk::Variant> m_entries;
};
