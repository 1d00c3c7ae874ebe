// Pieces of the kernel-streaming descriptors that the MIDI and wave filters build at run time.
#pragma once

#include <wdm.h>
#include <ks.h>

// Every pin of the driver's filters connects through the standard medium.
inline const KSPIN_MEDIUM StandardMedium = {{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}};

// An automation table of property sets alone.
constexpr KSAUTOMATION_TABLE PropertyAutomation(ULONG count, const KSPROPERTY_SET* sets)
{
    KSAUTOMATION_TABLE table{};
    table.PropertySetsCount = count;
    table.PropertyItemSize = sizeof(KSPROPERTY_ITEM);
    table.PropertySets = sets;
    return table;
}

// The pin descriptor of a pin on the standard medium; its name and constrained ranges are left empty.
inline KSPIN_DESCRIPTOR StandardMediumPin(ULONG interfaceCount, const KSPIN_INTERFACE* interfaces,
                                          ULONG rangeCount, const PKSDATARANGE* ranges, KSPIN_DATAFLOW flow,
                                          KSPIN_COMMUNICATION communication, const GUID* category)
{
    KSPIN_DESCRIPTOR pin{};
    pin.InterfacesCount = interfaceCount;
    pin.Interfaces = interfaces;
    pin.MediumsCount = 1;
    pin.Mediums = &StandardMedium;
    pin.DataRangesCount = rangeCount;
    pin.DataRanges = ranges;
    pin.DataFlow = flow;
    pin.Communication = communication;
    pin.Category = category;
    return pin;
}
