// Parameter descriptors and values written as literals in the engine's tests.
#pragma once

#include <foundation/ParamRecords.h>

#include <cstdint>
#include <initializer_list>

// With one argument the qualifier is a default-constructed Variant, so a descriptor can be written
// by its number alone.
inline Vosk::ParamDescriptor Id(std::int32_t id, const Vosk::Variant& qualifier = Vosk::Variant())
{
    Vosk::ParamDescriptor descriptor;
    descriptor.id = id;
    descriptor.qualifier = qualifier;
    return descriptor;
}

inline Vosk::Variant Int32(std::int32_t number)
{
    Vosk::Variant value;
    value.SetInt32(number);
    return value;
}

inline Vosk::Variant Double(double number)
{
    Vosk::Variant value;
    value.SetDouble(number);
    return value;
}

inline Vosk::Variant Bool(bool flag)
{
    Vosk::Variant value;
    value.SetBool(flag);
    return value;
}

// The elements are Variants themselves, so lists can be nested. For example, List({Int32(64),
// Int32(4096), Int32(32)}) gives a list of three numbers.
inline Vosk::Variant List(std::initializer_list<Vosk::Variant> elements)
{
    Vosk::Variant value;
    value.SetList(elements.begin(), elements.size());
    return value;
}
