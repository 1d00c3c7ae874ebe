// Result codes of the streaming engine. The engine reports HRESULT-style codes internally; only the
// kernel-streaming boundary speaks NTSTATUS.
#pragma once

#include <ntddk.h>

typedef LONG HRESULT;

#ifndef S_OK
#define S_OK ((HRESULT)0x00000000L)
#endif
#ifndef S_FALSE
#define S_FALSE ((HRESULT)0x00000001L)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif
#ifndef E_PENDING
#define E_PENDING ((HRESULT)0x8000000AL)
#endif

// Stop code for a broken engine contract, such as a sample-format code the engine does not know.
constexpr ULONG ENGINE_BUGCHECK_CODE = 0xDEADDEAD;
