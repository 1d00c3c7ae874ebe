// What the USB device controller asks of its model: which clock source is selected. The model
// implements it, so the controller needs neither the model's header nor its library.
#pragma once

#include <wdm.h>

class ClockSourceLink
{
public:
    // {group, count, selected index}.
    virtual void GetClockSource(ULONG clockSource[3]) = 0;
    virtual bool IsExternalClock() = 0;

protected:
    ~ClockSourceLink() = default;
};
