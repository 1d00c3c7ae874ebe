// Result codes of the framework's operations. They are HRESULT values; the lowest layer of the framework
// names them itself so that it needs no system header.
#pragma once

#include <cstdint>

namespace Vosk
{

using VOSKRESULT = std::int32_t;

inline constexpr VOSKRESULT VOSK_S_OK = 0;
inline constexpr VOSKRESULT VOSK_S_FALSE = 1;
inline constexpr VOSKRESULT VOSK_E_FAIL = static_cast<VOSKRESULT>(0x80004005u);
inline constexpr VOSKRESULT VOSK_E_INVALIDARG = static_cast<VOSKRESULT>(0x80070057u);
inline constexpr VOSKRESULT VOSK_E_OUTOFMEMORY = static_cast<VOSKRESULT>(0x8007000Eu);
inline constexpr VOSKRESULT VOSK_E_NOTIMPL = static_cast<VOSKRESULT>(0x80004001u);

} // namespace Vosk
