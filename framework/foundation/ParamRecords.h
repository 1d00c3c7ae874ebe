// The device-parameter records that cross the device-control client library, and the list forms in
// which they travel (each a Variant list whose elements are themselves lists):
//   ParamDescriptors: [Int32 id, qualifier] per descriptor
//   ParamValues:      [value, Int32 id, qualifier] per value, kept in ascending order of id, then qualifier
//   ParamRanges:      [Int32 first id, Int32 count] per range
#pragma once

#include "foundation/Variant.h"

#include <cstddef>
#include <cstdint>

namespace Vosk
{

// Answers of the list forms' readers and builders.
inline constexpr std::int32_t ParamListInvalid = -4; // not a list, empty, a bad index, or no records given
inline constexpr std::int32_t ParamElementMalformed = -7; // an element with the wrong number of parts

// Passed to the library by address: the id, then the qualifier (a second key; empty for this product).
struct ParamDescriptor
{
    std::int32_t id = 0;
    Variant qualifier;

    Variant ToVariant() const;
};

struct ParamValue
{
    std::int32_t id = 0;
    Variant qualifier;
    Variant value;

    Variant ToVariant() const;
};

struct ParamRange
{
    std::int32_t firstId = 0;
    std::int32_t count = 0;

    Variant ToVariant() const;
};

// The records cross the library boundary by address: their layouts are fixed.
struct ParamRecordLayout
{
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
    static_assert(offsetof(ParamDescriptor, qualifier) == 8);
    static_assert(sizeof(ParamDescriptor) == 8 + sizeof(Variant));
    static_assert(offsetof(ParamValue, qualifier) == 8);
    static_assert(offsetof(ParamValue, value) == 8 + sizeof(Variant));
    static_assert(sizeof(ParamValue) == 8 + 2 * sizeof(Variant));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    static_assert(sizeof(ParamRange) == 8);
};

class ParamDescriptors : public Variant
{
public:
    ParamDescriptors() = default;
    explicit ParamDescriptors(const ParamRange& range);
    ~ParamDescriptors() override = default;

    std::int32_t SetFromArray(const ParamDescriptor* descriptors, std::size_t count);
    // One descriptor [id, empty qualifier] per id of each range, the ranges in order.
    std::int32_t SetFromRanges(const ParamRange* ranges, std::size_t count);
};

class ParamValues : public Variant
{
public:
    ParamValues() = default;
    explicit ParamValues(const Variant& list) : Variant(list) {}
    ~ParamValues() override = default;

    static Variant MakeElement(std::int32_t id, const Variant& qualifier, const Variant& value);

    std::int32_t SetFromArray(const ParamValue* values, std::size_t count);
    void SetSingle(const ParamDescriptor& descriptor, const Variant& value);
    // 0 with the element's parts, ParamListInvalid or ParamElementMalformed (value cleared, id -1).
    std::int32_t GetItem(std::int32_t index, Variant& value, std::int32_t& id, Variant& qualifier) const;
    // 0 with the value of the first element of the descriptor's id and qualifier; 1 when there is none
    // (value cleared); an unreadable element's negative code.
    std::int32_t Find(const ParamDescriptor& descriptor, Variant& value) const;
    // Stores the value under the descriptor, keeping the order: 0 after a change, 1 when the element
    // already held an equal value (the list is left byte for byte), negative when an element cannot
    // be read.
    std::int32_t SetOrInsert(const ParamDescriptor& descriptor, const Variant& value);
};

class ParamRanges : public Variant
{
public:
    ParamRanges() = default;
    ~ParamRanges() override = default;

    std::int32_t SetFromArray(const ParamRange* ranges, std::size_t count);
};

} // namespace Vosk
