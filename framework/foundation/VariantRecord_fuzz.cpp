// libFuzzer target: lists and records from an outside library are read without trusting any field.
#include "foundation/ParamRecords.h"
#include "foundation/Variant.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Vosk::Variant record;
    record.ReadRecord(data, size);
    record.ToInt64();
    record.ToDouble();

    Vosk::ParamValues list;
    // The raw input becomes the list payload unparsed, so the readers below meet whatever sizes,
    // versions and types it holds.
    list.SetData(Vosk::VariantList, data, size);
    const std::int32_t count = list.GetListCount();
    // Runs one index past the last item on purpose, so the out-of-range path is exercised for each
    // input, even when the count is 0.
    for (std::int32_t i = 0; i <= count; ++i)
    {
        Vosk::Variant value;
        Vosk::Variant qualifier;
        std::int32_t id = 0;
        list.GetItem(i, value, id, qualifier);
        value.ToUInt64();
        Vosk::Variant item;
        list.GetListItem(i, item);
        item.GetListCount();
        (void)(item < value);
    }
    Vosk::ParamDescriptor descriptor;
    descriptor.id = 1;
    Vosk::Variant found;
    list.Find(descriptor, found);
    Vosk::Variant copy(list);
    (void)(copy < list);
    return 0;
}
