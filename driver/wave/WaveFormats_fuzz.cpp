// libFuzzer target: the data formats and data ranges a client hands a wave filter (proposed formats, formats
// set on a pin, ranges for data intersection) are judged from no more than the bytes the client sent, and an
// intersection never writes past the answer's buffer.
#include "wave/WaveDataRanges.h"
#include "wave/WaveFormats.h"

#include "model/DeviceConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    // Three control bytes: the device's state, the range the request meets, the answer buffer's size.
    const std::uint8_t state = data[0];
    const std::uint8_t rangeChoice = data[1];
    const ULONG answerBytes = data[2] * 2u;
    data += 3;
    size -= 3;

    static const auto ranges = []
    {
        std::vector<KSDATARANGE_AUDIO> made;
        for (ULONG set = 0; set < WaveRangeSetCount; ++set)
        {
            KSDATARANGE_AUDIO filled[WaveRangeCountMax];
            BuildWaveDataRanges(static_cast<WaveRangeSet>(set), 2, 44100, 192000, filled);
            made.insert(made.end(), filled, filled + WaveRangeCount(static_cast<WaveRangeSet>(set)));
        }
        return made;
    }();
    const KSDATARANGE_AUDIO& pinRange = ranges[rangeChoice % ranges.size()];

    // The client's bytes in a buffer of exactly their size, so that any read beyond them is caught.
    std::vector<std::uint8_t> request(data, data + size);
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(request.data());
    const auto length = static_cast<ULONG>(request.size());
    const bool idle = (state & 1) != 0;

    const WaveProposeFacts propose{1u + (state >> 4), Product::SampleRates, MaxSampleRates, (state & 2) != 0,
                                   idle};
    CheckProposedWaveFormat(length != 0 ? format : nullptr, length, propose);

    const WaveSetFormatFacts set{(state & 4) != 0, idle, Product::SampleRates, MaxSampleRates};
    WAVEFORMATEXTENSIBLE wave{};
    if (CheckWaveDataFormat(length != 0 ? format : nullptr, length, pinRange, set, &wave) == STATUS_SUCCESS &&
        !IsWaveFormatWellFormed(wave))
        __builtin_trap(); // a format accepted that has no usable shape

    // Kernel streaming hands over a caller's range only once its claimed size fits what the caller sent.
    if (length >= sizeof(KSDATARANGE))
    {
        auto* callerRange = reinterpret_cast<KSDATARANGE*>(request.data());
        if (callerRange->FormatSize < sizeof(KSDATARANGE) || callerRange->FormatSize > length)
            callerRange->FormatSize = length;
        const WaveIntersectFacts facts{(state & 8) != 0, Product::SampleRates[state % MaxSampleRates],
                                       Product::SampleRates, MaxSampleRates};
        std::vector<std::uint8_t> answer(answerBytes + 16, 0xA5);
        ULONG answered = 0;
        IntersectWaveRange(callerRange, pinRange, answerBytes, answerBytes != 0 ? answer.data() : nullptr,
                           &answered, &facts);
        for (std::size_t at = answerBytes; at < answer.size(); ++at)
        {
            if (answer[at] != 0xA5)
                __builtin_trap(); // written past the caller's buffer
        }
    }
    return 0;
}
