// rpcrt4's UUIDs: random (version 4) UUIDs and their text form.
#include "LastError.h"

#include <rpc.h>
#include <winerror.h>

#include <cstdio>
#include <cstring>
#include <random>

// Fills the UUID with four random words, then overwrites the six bits that mark version and
// variant.
extern "C" RPC_STATUS WINAPI UuidCreate(UUID* Uuid)
{
    if (Uuid == nullptr)
        return RPC_S_INVALID_ARG;
    static_assert(sizeof(UUID) == 16, "UUID layout");
    std::random_device source;
    uint8_t bytes[16];
    for (size_t i = 0; i < sizeof bytes; i += 4)
    {
        const uint32_t word = source();
        std::memcpy(bytes + i, &word, 4);
    }
    std::memcpy(Uuid, bytes, sizeof bytes);
    // Only the top four bits change: 0xABCD becomes 0x4BCD. The next line sets the top two bits of
    // Data4[0] to binary 10, so 0xFF becomes 0xBF.
    Uuid->Data3 = static_cast<unsigned short>((Uuid->Data3 & 0x0FFF) | 0x4000);  // version 4
    Uuid->Data4[0] = static_cast<unsigned char>((Uuid->Data4[0] & 0x3F) | 0x80); // the RFC 4122 variant
    return RPC_S_OK;
}

extern "C" RPC_STATUS WINAPI UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid)
{
    if (Uuid == nullptr || StringUuid == nullptr)
        return RPC_S_INVALID_ARG;
    // 32 hex digits, 4 hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(Uuid->Data1), Uuid->Data2, Uuid->Data3, Uuid->Data4[0],
                  Uuid->Data4[1], Uuid->Data4[2], Uuid->Data4[3], Uuid->Data4[4], Uuid->Data4[5],
                  Uuid->Data4[6], Uuid->Data4[7]);
    // The caller owns this array and must release it with RpcStringFreeW, whose delete[] matches
    // this new[].
    auto* wide = new (std::nothrow) WCHAR[sizeof text];
    if (wide == nullptr)
        return RPC_S_OUT_OF_MEMORY;
    for (size_t i = 0; i < sizeof text; ++i)
        wide[i] = static_cast<WCHAR>(text[i]);
    *StringUuid = wide;
    return RPC_S_OK;
}

extern "C" RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* String)
{
    if (String == nullptr)
        return RPC_S_INVALID_ARG;
    // Deleting a null pointer does nothing, and the pointer is cleared afterwards, so a second
    // call on the same variable is harmless.
    delete[] * String;
    *String = nullptr;
    return RPC_S_OK;
}
