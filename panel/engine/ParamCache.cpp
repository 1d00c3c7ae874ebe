/*
 * Holds one Variant per parameter index and reads or replaces it by descriptor. Without a
 * qualifier the whole entry is meant; with one, the entry is read as a ParamValues list and a
 * single item in it is found or set. Both branches of SetValue store first and notify afterwards,
 * so OnValueChanged sees the new entry.
 */
#include "ParamCache.h"

using Vosk::ParamDescriptor;
using Vosk::Variant;

Vosk::RCPtr<LParamCache> LParamCache::Create(std::uint32_t count)
{
    return Vosk::RCPtr<LParamCache>(new LParamCache(count));
}

LParamCache::LParamCache(std::uint32_t count)
{
    m_entries.SetCount(static_cast<std::int32_t>(count));
}

std::int32_t LParamCache::SetValue(const ParamDescriptor& descriptor, const Variant& value, bool notify)
{
    // The cast folds the check for negative ids into the one below: -1 becomes 4294967295, which
    // is not below the count.
    const auto index = static_cast<std::uint32_t>(descriptor.id);
    if (index >= GetCount())
    {
        return -1;
    }
    Variant& entry = m_entries.GetAt(static_cast<std::int32_t>(index));
    if (descriptor.qualifier.GetType() == Vosk::VariantEmpty)
    {
        if (entry.Equals(value))
        {
            return 1;
        }
        entry = value;
        if (notify)
        {
            OnValueChanged(index, entry);
        }
        return 0;
    }
    // The list goes back into the entry only after SetOrInsert reports a change; a negative result
    // and 1 both return before the assignment.
    Vosk::ParamValues list(entry);
    const std::int32_t result = list.SetOrInsert(descriptor, value);
    if (result < 0)
    {
        return -1;
    }
    if (result == 1)
    {
        return 1;
    }
    entry = list;
    if (notify)
    {
        OnValueChanged(index, entry);
    }
    return 0;
}

std::int32_t LParamCache::GetValue(const ParamDescriptor& descriptor, Variant& value)
{
    value.Clear();
    const auto index = static_cast<std::uint32_t>(descriptor.id);
    if (index >= GetCount())
    {
        return -1;
    }
    const Variant& entry = m_entries.GetAt(static_cast<std::int32_t>(index));
    if (descriptor.qualifier.GetType() == Vosk::VariantEmpty)
    {
        value = entry;
        return 0;
    }
    return Vosk::ParamValues(entry).Find(descriptor, value);
}

void LParamCache::OnDefaultsFilled(bool) {}

std::int32_t LParamCache::OnValueChanged(std::uint32_t, const Variant&)
{
    return Vosk::VOSK_E_NOTIMPL;
}
