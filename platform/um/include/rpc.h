// The RPC runtime (rpcrt4): UUIDs and their text form.
#pragma once

#include <guiddef.h>
#include <windef.h>

typedef LONG RPC_STATUS;
typedef GUID UUID;
// Text the runtime allocates; freed with RpcStringFreeW.
typedef WCHAR* RPC_WSTR;

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_ARG 87L
#define RPC_S_UUID_LOCAL_ONLY 1824L
#define RPC_S_UUID_NO_ADDRESS 1739L

#ifdef __cplusplus
extern "C"
{
#endif

    RPC_STATUS WINAPI UuidCreate(UUID* Uuid);
    RPC_STATUS WINAPI UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid);
    RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* String);

#ifdef __cplusplus
}
#endif
