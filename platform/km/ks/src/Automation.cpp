/*
 * Looks up property and event items in an object's automation tables and runs property requests
 * against the item found. DispatchProperty first finds the item, then sorts out the request kind,
 * then checks sizes, and only then calls the handler. Tables are walked in the order they were
 * added, so an earlier table overrides a later one item by item. The caller's IRP carries the
 * result size in IoStatus.Information, which is cleared at the start and set again along the way.
 */
#include "Automation.h"

namespace tessel::ks
{

namespace
{

const KSPROPERTY_ITEM* PropertyItemAt(const KSAUTOMATION_TABLE& table, const KSPROPERTY_SET& set, ULONG index)
{
    // The table states its own item size, so items may be larger than the structure known here;
    // plain array indexing would then land inside an item. Zero means the standard size.
    const size_t stride = table.PropertyItemSize != 0 ? table.PropertyItemSize : sizeof(KSPROPERTY_ITEM);
    return reinterpret_cast<const KSPROPERTY_ITEM*>(reinterpret_cast<const char*>(set.PropertyItem) +
                                                    stride * index);
}

const KSEVENT_ITEM* EventItemAt(const KSAUTOMATION_TABLE& table, const KSEVENT_SET& set, ULONG index)
{
    const size_t stride = table.EventItemSize != 0 ? table.EventItemSize : sizeof(KSEVENT_ITEM);
    return reinterpret_cast<const KSEVENT_ITEM*>(reinterpret_cast<const char*>(set.EventItem) +
                                                 stride * index);
}

} // namespace

const KSPROPERTY_ITEM* AutomationTables::FindProperty(const GUID& set, ULONG id, bool* setKnown) const
{
    // Cleared up front so that the caller gets a defined answer even when there are no tables.
    if (setKnown != nullptr)
        *setKnown = false;
    for (size_t t = 0; t < count_; ++t)
    {
        const KSAUTOMATION_TABLE& table = *tables_[t];
        for (ULONG s = 0; s < table.PropertySetsCount; ++s)
        {
            const KSPROPERTY_SET& propertySet = table.PropertySets[s];
            if (propertySet.Set == nullptr || !IsEqualGUID(*propertySet.Set, set))
                continue;
            if (setKnown != nullptr)
                *setKnown = true;
            // A known set without the wanted id does not end the search. A later table can hold
            // the same set and supply the ids that this one leaves out.
            for (ULONG i = 0; i < propertySet.PropertiesCount; ++i)
            {
                const KSPROPERTY_ITEM* item = PropertyItemAt(table, propertySet, i);
                if (item->PropertyId == id)
                    return item;
            }
        }
    }
    return nullptr;
}

const KSEVENT_ITEM* AutomationTables::FindEvent(const GUID& set, ULONG id, const KSEVENT_SET** eventSet) const
{
    for (size_t t = 0; t < count_; ++t)
    {
        const KSAUTOMATION_TABLE& table = *tables_[t];
        for (ULONG s = 0; s < table.EventSetsCount; ++s)
        {
            const KSEVENT_SET& candidate = table.EventSets[s];
            if (candidate.Set == nullptr || !IsEqualGUID(*candidate.Set, set))
                continue;
            for (ULONG i = 0; i < candidate.EventsCount; ++i)
            {
                const KSEVENT_ITEM* item = EventItemAt(table, candidate, i);
                if (item->EventId == id)
                {
                    // Written only on success; after a null return the caller's pointer keeps its
                    // old value.
                    if (eventSet != nullptr)
                        *eventSet = &candidate;
                    return item;
                }
            }
        }
    }
    return nullptr;
}

NTSTATUS DispatchProperty(PIRP irp, const AutomationTables& tables, PKSPROPERTY request, ULONG requestLength,
                          PVOID value, ULONG valueLength)
{
    irp->IoStatus.Information = 0;
    // Must precede the lookup, which already reads Set and Id from the request.
    if (requestLength < sizeof(KSPROPERTY))
        return STATUS_INVALID_BUFFER_SIZE;

    const KSPROPERTY_ITEM* item = tables.FindProperty(request->Set, request->Id);
    if (item == nullptr)
        return STATUS_NOT_FOUND;

    // The topology bit only qualifies the request, so GET with it is handled as GET. Other
    // combinations, such as GET | SET, match no case and are refused.
    const ULONG kind = request->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
    switch (kind)
    {
    case KSPROPERTY_TYPE_SETSUPPORT:
        return STATUS_SUCCESS;
    case KSPROPERTY_TYPE_BASICSUPPORT:
    {
        if (item->SupportHandler != nullptr)
            return item->SupportHandler(irp, request, value);
        // Without a support handler the answer is the access flags.
        if (valueLength == 0)
        {
            irp->IoStatus.Information = sizeof(ULONG);
            return STATUS_BUFFER_OVERFLOW;
        }
        if (valueLength < sizeof(ULONG))
            return STATUS_BUFFER_TOO_SMALL;
        ULONG access = 0;
        if (item->GetPropertyHandler != nullptr)
            access |= KSPROPERTY_TYPE_GET;
        if (item->SetPropertyHandler != nullptr)
            access |= KSPROPERTY_TYPE_SET;
        *static_cast<ULONG*>(value) = access;
        irp->IoStatus.Information = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_TYPE_GET:
    case KSPROPERTY_TYPE_SET:
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }

    const PFNKSHANDLER handler =
        kind == KSPROPERTY_TYPE_GET ? item->GetPropertyHandler : item->SetPropertyHandler;
    if (handler == nullptr)
        return STATUS_NOT_FOUND;
    // Checked after the handler, so an access the item lacks is reported as not found even if the
    // request is also too short.
    if (requestLength < item->MinProperty)
        return STATUS_INVALID_BUFFER_SIZE;
    if (valueLength < item->MinData)
    {
        if (kind == KSPROPERTY_TYPE_GET && valueLength == 0)
        {
            irp->IoStatus.Information = item->MinData;
            return STATUS_BUFFER_OVERFLOW;
        }
        return STATUS_BUFFER_TOO_SMALL;
    }
    // Handlers with a fixed-size answer can rely on this. For a SET the value stays 0.
    if (kind == KSPROPERTY_TYPE_GET)
        irp->IoStatus.Information = item->MinData;
    // A zero length gets this far only if MinData is 0, so such handlers must accept a null value.
    return handler(irp, request, valueLength != 0 ? value : nullptr);
}

} // namespace tessel::ks
