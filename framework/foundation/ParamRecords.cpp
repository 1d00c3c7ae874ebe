/*
 * Builds, reads and edits the Variant lists in which device parameters travel. Each record turns
 * into a small list through ToVariant, and the array and range builders gather those into an outer
 * list. ParamValues also reads its elements back, and its SetOrInsert finds the sorted place of
 * one element and splices that element's bytes into the stored payload. Failures are returned as
 * negative codes.
 */
#include "foundation/ParamRecords.h"

#include "foundation/VariantRecord.h"

#include <cstring>
#include <vector>

namespace Vosk
{

namespace
{

Variant Int32Of(std::int32_t value)
{
    Variant v;
    v.SetInt32(value);
    return v;
}

Variant ListOf(const Variant* elements, std::size_t count)
{
    Variant list;
    list.SetList(elements, count);
    return list;
}

// Builds a list of the elements that element(i) gives for i below count.
template <class Element> std::int32_t SetListFrom(Variant& list, std::size_t count, Element element)
{
    std::vector<Variant> elements(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        elements[i] = element(i);
    }
    list.SetList(elements.data(), elements.size());
    return 0;
}

} // namespace

Variant ParamDescriptor::ToVariant() const
{
    const Variant parts[] = {Int32Of(id), qualifier};
    return ListOf(parts, 2);
}

Variant ParamValue::ToVariant() const
{
    // Goes through MakeElement so that the order of the parts, which differs from the order of the
    // fields, is set in one place.
    return ParamValues::MakeElement(id, qualifier, value);
}

Variant ParamRange::ToVariant() const
{
    const Variant parts[] = {Int32Of(firstId), Int32Of(count)};
    return ListOf(parts, 2);
}

ParamDescriptors::ParamDescriptors(const ParamRange& range)
{
    // The result can be dropped, since SetFromRanges answers 0 in every case.
    SetFromRanges(&range, 1);
}

std::int32_t ParamDescriptors::SetFromArray(const ParamDescriptor* descriptors, std::size_t count)
{
    // Refused before anything is written, so the list keeps its former content.
    if (descriptors == nullptr || count == 0)
    {
        return ParamListInvalid;
    }
    return SetListFrom(*this, count, [descriptors](std::size_t i) { return descriptors[i].ToVariant(); });
}

std::int32_t ParamDescriptors::SetFromRanges(const ParamRange* ranges, std::size_t count)
{
    std::vector<Variant> elements;
    // Null ranges skip the loop and give an empty list with the answer 0, unlike SetFromArray,
    // which refuses them.
    for (std::size_t r = 0; ranges != nullptr && r < count; ++r)
    {
        // First id 100 with count 3 gives 100, 101 and 102; a count of zero or less gives none.
        // The 64-bit counter keeps the sum from overflowing before it is cast back.
        for (std::int64_t i = 0; i < ranges[r].count; ++i)
        {
            ParamDescriptor descriptor;
            descriptor.id = static_cast<std::int32_t>(ranges[r].firstId + i);
            elements.push_back(descriptor.ToVariant());
        }
    }
    SetList(elements.data(), elements.size());
    return 0;
}

Variant ParamValues::MakeElement(std::int32_t id, const Variant& qualifier, const Variant& value)
{
    const Variant parts[] = {value, Int32Of(id), qualifier};
    return ListOf(parts, 3);
}

std::int32_t ParamValues::SetFromArray(const ParamValue* values, std::size_t count)
{
    if (values == nullptr || count == 0)
    {
        return ParamListInvalid;
    }
    return SetListFrom(*this, count, [values](std::size_t i) { return values[i].ToVariant(); });
}

void ParamValues::SetSingle(const ParamDescriptor& descriptor, const Variant& value)
{
    // Replaces the whole list by this one element, whereas SetOrInsert keeps the others.
    const Variant element = MakeElement(descriptor.id, descriptor.qualifier, value);
    SetList(&element, 1);
}

std::int32_t ParamValues::GetItem(std::int32_t index, Variant& value, std::int32_t& id,
                                  Variant& qualifier) const
{
    return GetListItemTriple(index, value, id, qualifier);
}

std::int32_t ParamValues::Find(const ParamDescriptor& descriptor, Variant& value) const
{
    return FindListItem(descriptor.id, descriptor.qualifier, value);
}

std::int32_t ParamValues::SetOrInsert(const ParamDescriptor& descriptor, const Variant& value)
{
    // The search relies on the ascending order: it stops at the first element that matches or
    // sorts above the descriptor. If there is none, position stays at count and the element is
    // appended.
    const std::int32_t count = GetListCount();
    std::int32_t position = count; // where the element goes
    bool replace = false;
    for (std::int32_t i = 0; i < count; ++i)
    {
        Variant itemValue;
        Variant itemQualifier;
        std::int32_t itemId = -1;
        const std::int32_t result = GetItem(i, itemValue, itemId, itemQualifier);
        if (result < 0)
        {
            return result;
        }
        if (itemId == descriptor.id && itemQualifier.Equals(descriptor.qualifier))
        {
            // Answers before any byte is touched, so a caller can take 1 to mean that nothing
            // changed.
            if (itemValue.Equals(value))
            {
                return 1;
            }
            position = i;
            replace = true;
            break;
        }
        const bool sortsBelow =
            itemId < descriptor.id || (itemId == descriptor.id && itemQualifier < descriptor.qualifier);
        // With ids 10, 20 and 40, storing 30 stops at index 2 and inserts before 40.
        if (!sortsBelow)
        {
            position = i;
            break;
        }
    }

    // Splice the new element's record into the payload so that every other element keeps its bytes.
    std::size_t payloadSize = 0;
    const auto* payload = static_cast<const unsigned char*>(GetData(payloadSize));
    if (GetType() != VariantList)
    {
        payload = nullptr; // not a list yet: the element starts one
        payloadSize = 0;
    }
    // Defaults to appending: unless the walk reaches position, the new record goes behind the
    // payload and replaces nothing.
    std::uint64_t at = payloadSize;
    std::uint64_t replaced = 0;
    std::int32_t index = 0;
    VariantRecord::Walk(payload, payloadSize,
                        [&](std::uint64_t offset, std::uint32_t size)
                        {
                            if (index++ == position)
                            {
                                at = offset;
                                // An insertion replaces zero bytes, so the record found here moves
                                // to the tail and stays whole.
                                replaced = replace ? size : 0;
                                return false;
                            }
                            return true;
                        });
    const Variant element = MakeElement(descriptor.id, descriptor.qualifier, value);
    std::size_t elementSize = 0;
    const void* elementData = element.GetData(elementSize);

    // With a payload of 100 bytes, an old record of 30 at offset 40 and a new one of 36 with its
    // header, the buffer has 106 bytes: 40 copied from the front, 36 written, and the last 30
    // moved from offset 70 to 76.
    std::vector<unsigned char> spliced(payloadSize - replaced + VariantRecord::HeaderSize + elementSize);
    // When the list is only being started, payload is null, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (at != 0)
    {
        std::memcpy(spliced.data(), payload, at);
    }
    unsigned char* next = VariantRecord::Write(spliced.data() + at, VariantList, elementData,
                                               static_cast<std::uint32_t>(elementSize));
    const std::uint64_t tail = at + replaced;
    // Nothing follows when the element was appended or replaced the last one.
    if (tail < payloadSize)
    {
        std::memcpy(next, payload + tail, payloadSize - tail);
    }
    // Stored last, because payload is read until the tail has been copied.
    SetData(VariantList, spliced.data(), spliced.size());
    return 0;
}

std::int32_t ParamRanges::SetFromArray(const ParamRange* ranges, std::size_t count)
{
    if (ranges == nullptr || count == 0)
    {
        return ParamListInvalid;
    }
    // Each range stays a pair of first id and count here; SetFromRanges is what expands ranges
    // into single ids.
    return SetListFrom(*this, count, [ranges](std::size_t i) { return ranges[i].ToVariant(); });
}

} // namespace Vosk
