// The control filter: the driver's private door to user mode. One static topology filter whose open
// handles are control clients, each with its own ControlClientContext, talking to the driver through
// the private property sets and events.
#pragma once

#include <wdm.h>
#include <ks.h>

extern const KSFILTER_DESCRIPTOR ControlFilterDescriptor;
