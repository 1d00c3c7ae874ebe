// Filters: the open instances of a filter factory, their pins and the requests on their file objects.
#include "Objects.h"

namespace tessel::ks
{

Filter::Filter(FilterFactory& factory) : Object(KsObjectTypeFilter, &factory), factory_(factory)
{
    BindSlot(slot_, this);
    slot_.record.Descriptor = factory.Public()->FilterDescriptor;
    slot_.record.Bag = Bag().Handle();
    // One list of open pins per pin descriptor, indexed by pin ID. Its size is the bound that
    // PinCount and KsFilterGetFirstChildPin check an ID against.
    pins_.resize(slot_.record.Descriptor->PinDescriptorsCount);
}

Filter::~Filter()
{
    Bag().FreeAll();
}

// Siblings are the pins with the same pin ID, so the walk stays in the list that `after` belongs
// to. The last pin gives null, and so does a pin that is not in its list.
Pin* Filter::NextPin(Pin* after)
{
    std::lock_guard guard(control_);
    std::list<Pin*>& siblings = pins_[after->Public()->Id];
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
    {
        if (*it == after)
            return ++it == siblings.end() ? nullptr : *it;
    }
    return nullptr;
}

ULONG Filter::PinCount(ULONG pinId)
{
    std::lock_guard guard(control_);
    return pinId < pins_.size() ? static_cast<ULONG>(pins_[pinId].size()) : 0;
}

AutomationTables Filter::TablesFor(const KSIDENTIFIER* request, ULONG requestLength) const
{
    AutomationTables tables;
    const KSFILTER_DESCRIPTOR& descriptor = *slot_.record.Descriptor;
    // A node request is answered by the node's table first.
    if ((request->Flags & KSPROPERTY_TYPE_TOPOLOGY) != 0 && requestLength >= sizeof(KSNODEPROPERTY))
    {
        const ULONG nodeId = reinterpret_cast<const KSNODEPROPERTY*>(request)->NodeId;
        // An ID past the node array adds no node table, and the request goes on with the filter's
        // own tables.
        if (nodeId < descriptor.NodeDescriptorsCount)
        {
            // A size of zero means plain KSNODE_DESCRIPTOR records. Otherwise the array is stepped
            // in bytes: with a size of 48, node 2 starts 96 bytes in.
            const size_t stride = descriptor.NodeDescriptorSize != 0 ? descriptor.NodeDescriptorSize
                                                                     : sizeof(KSNODE_DESCRIPTOR);
            const auto* node = reinterpret_cast<const KSNODE_DESCRIPTOR*>(
                reinterpret_cast<const char*>(descriptor.NodeDescriptors) + stride * nodeId);
            tables.Add(node->AutomationTable);
        }
    }
    tables.Add(descriptor.AutomationTable);
    tables.Add(&FilterBuiltinAutomation);
    return tables;
}

NTSTATUS Filter::DeviceControl(PIRP irp)
{
    return AutomationRequest(irp, *this);
}

} // namespace tessel::ks

using namespace tessel::ks;

extern "C" PKSPIN KsFilterGetFirstChildPin(PKSFILTER Filter, ULONG PinId)
{
    auto* filter = Filter::FromRecord(Filter);
    std::lock_guard guard(filter->ControlMutex());
    // An ID out of range and an ID without open pins both give null; front() must not be called on
    // an empty list.
    if (PinId >= filter->Pins().size() || filter->Pins()[PinId].empty())
        return nullptr;
    return filter->Pins()[PinId].front()->Public();
}

extern "C" ULONG KsFilterGetChildPinCount(PKSFILTER Filter, ULONG PinId)
{
    return Filter::FromRecord(Filter)->PinCount(PinId);
}
