// The class and interface of the test COM server (TesselTestServer.dll).
#pragma once

#include <unknwn.h>

// {5B3F6A52-1D0C-4E57-9A55-7C1E2F0B9D41}
DEFINE_GUID(CLSID_TesselCounter, 0x5B3F6A52, 0x1D0C, 0x4E57, 0x9A, 0x55, 0x7C, 0x1E, 0x2F, 0x0B, 0x9D, 0x41);
// {0E8C8F7B-3A61-4B2D-8C0A-9E4B6D2F1A33}
DEFINE_GUID(IID_ITesselCounter, 0x0E8C8F7B, 0x3A61, 0x4B2D, 0x8C, 0x0A, 0x9E, 0x4B, 0x6D, 0x2F, 0x1A, 0x33);

struct ITesselCounter : public IUnknown
{
    STDMETHOD_(LONG, Increment)() PURE;
    STDMETHOD_(LONG, LiveObjects)() PURE;
};
