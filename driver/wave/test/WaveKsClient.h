// What the wave tests do as a Windows audio client would: find the endpoints through SetupDi and their
// interface keys, open filters and pins, and send kernel-streaming property requests.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include <KsClient.h>

#include <cstring>
#include <string>
#include <vector>

namespace tessel::wave_test
{

using kstest::InterfacePaths;
using kstest::Property;
using kstest::SetState;

// A value of the interface's key below DeviceClasses, named from the interface path
// (\\?\<device>#{category}\<reference>).
inline std::wstring InterfaceValue(const std::wstring& path, const wchar_t* value)
{
    const std::wstring name = path.substr(4);
    const size_t reference = name.rfind(L'\\');
    // Searching backwards from the reference finds the # in front of the category, not one of
    // those inside the device part.
    const size_t category = name.rfind(L'#', reference);
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" +
                             name.substr(category + 1, reference - category - 1) + L"\\##?#" +
                             name.substr(0, reference) + L"\\#" + name.substr(reference + 1) +
                             L"\\Device Parameters";
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
    {
        return L"<no key>";
    }
    // The zeroed buffer and the size held back by one character keep the text terminated even if
    // the stored value is not. A value over 63 characters does not fit and reads as "<no value>".
    WCHAR text[64] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    DWORD type = 0;
    const LONG status =
        RegQueryValueExW(handle, value, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(text) : L"<no value>";
}

// Without a backslash rfind answers npos, and npos + 1 wraps to 0, so the whole string comes back.
inline std::wstring ReferenceOf(const std::wstring& path)
{
    return path.substr(path.rfind(L'\\') + 1);
}

// A connection format: KSDATAFORMAT followed by the wave format.
// The wave endpoints' interface paths (the MIDI filters share their categories).
constexpr wchar_t RenderReference[] = L"VELTRACORVIDTESSELOUT12";
constexpr wchar_t CaptureReference[] = L"VELTRACORVIDTESSELIN12";

inline std::vector<std::wstring> EndpointPaths(const GUID& category, const wchar_t* reference)
{
    std::vector<std::wstring> found;
    for (const std::wstring& path : InterfacePaths(category))
    {
        // The comparison is exact, case included. Filters of the category with another reference
        // are passed over, and no match gives an empty vector.
        if (ReferenceOf(path) == reference)
        {
            found.push_back(path);
        }
    }
    return found;
}

// Extensible32(48000) comes out as 64 + 40 = 104 bytes, with a block of 2 * 32 / 8 = 8 bytes and
// 384000 bytes per second. Pcm16 yields 64 + 18 = 82 bytes.
inline std::vector<unsigned char> WaveFormat(USHORT tag, USHORT channels, ULONG rate, USHORT bits,
                                             USHORT validBits, USHORT blockAlign = 0,
                                             const GUID& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
{
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = tag;
    wave.Format.nChannels = channels;
    wave.Format.nSamplesPerSec = rate;
    wave.Format.wBitsPerSample = bits;
    // Zero means derive the alignment. Any other value goes in unchanged, even one that disagrees
    // with channels and bits, and the byte rate and SampleSize follow it.
    wave.Format.nBlockAlign = blockAlign != 0 ? blockAlign : static_cast<USHORT>(channels * bits / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
    const bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
    // 22 is what WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX: 40 - 18.
    wave.Format.cbSize = extensible ? 22 : 0;
    // These three fields lie behind the WAVEFORMATEX part, so they reach the result only with the
    // extensible tag; otherwise waveBytes cuts them off.
    wave.Samples.wValidBitsPerSample = validBits;
    wave.dwChannelMask = 3;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    const size_t waveBytes = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    KSDATAFORMAT head{};
    head.FormatSize = static_cast<ULONG>(sizeof(KSDATAFORMAT) + waveBytes);
    head.SampleSize = wave.Format.nBlockAlign;
    head.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    head.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    head.Specifier = specifier;
    std::vector<unsigned char> bytes(head.FormatSize);
    std::memcpy(bytes.data(), &head, sizeof(head));
    std::memcpy(bytes.data() + sizeof(head), &wave, waveBytes);
    return bytes;
}

inline std::vector<unsigned char> Pcm16(ULONG rate)
{
    return WaveFormat(WAVE_FORMAT_PCM, 2, rate, 16, 16);
}

// 24 valid bits in a 32-bit container, so a stereo frame takes 8 bytes.
inline std::vector<unsigned char> Extensible32(ULONG rate)
{
    return WaveFormat(WAVE_FORMAT_EXTENSIBLE, 2, rate, 32, 24);
}

// Asks for the file unshared. Failure is INVALID_HANDLE_VALUE here, whereas CreatePin reports it
// as null.
inline HANDLE Open(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The pin, or null with the Win32 error in *error.
inline HANDLE CreatePin(HANDLE filter, ULONG pinId, const std::vector<unsigned char>& format, DWORD* error)
{
    // The error is fetched straight after the call, before another API call can overwrite it.
    HANDLE pin = kstest::CreatePin(filter, pinId, format.data(), format.size());
    *error = pin != nullptr ? ERROR_SUCCESS : GetLastError();
    return pin;
}

inline KSAUDIO_POSITION GetPosition(HANDLE pin)
{
    KSPROPERTY request{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET};
    // Starts at zero, so a request that writes nothing reads as offsets 0 and 0.
    KSAUDIO_POSITION position{};
    Property(pin, &request, sizeof(request), &position, sizeof(position));
    return position;
}

} // namespace tessel::wave_test
