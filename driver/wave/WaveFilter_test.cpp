// The wave filters from a client's side: the driver is loaded by the Plug and Play manager for the
// simulated Tessel and its endpoints are reached only through SetupDi, the registry, CreateFile,
// KsCreatePin and DeviceIoControl, as Windows audio reaches them.
#include <windows.h>
#include <mmreg.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include "wave/test/WaveEndpointTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tessel::wave_test;

namespace
{

// SetFormatCases pairs each of these rates with both accepted sample layouts. 22050 must stay off
// the list, because it serves there as the refused rate.
constexpr ULONG Rates[] = {44100, 48000, 88200, 96000, 176400, 192000};

using WaveFilterTest = WaveEndpointTest;

TEST_F(WaveFilterTest, EndpointsAreListedWithTheirNamesAndInterfaceValues)
{
    // One render and one capture endpoint, each also listed as an audio device, whose interface key (of the
    // factory's audio-category interface) carries the proxy's class and the endpoint's name.
    EXPECT_EQ(InterfacePaths(KSCATEGORY_RENDER).size(), InterfacePaths(KSCATEGORY_CAPTURE).size());
    // KSCATEGORY_AUDIO holds render and capture interfaces alike, so the reference string picks
    // out the endpoint here.
    const auto renderAudio = EndpointPaths(KSCATEGORY_AUDIO, RenderReference);
    const auto captureAudio = EndpointPaths(KSCATEGORY_AUDIO, CaptureReference);
    // The size checks are assertions because the lines below index the first element, which an
    // empty list does not have.
    ASSERT_EQ(renderAudio.size(), 1u);
    ASSERT_EQ(captureAudio.size(), 1u);
    EXPECT_EQ(InterfaceValue(renderAudio[0], L"FriendlyName"), L"Veltra Corvid Tessel Out 1-2");
    EXPECT_EQ(InterfaceValue(captureAudio[0], L"FriendlyName"), L"Veltra Corvid Tessel In 1-2");
    EXPECT_EQ(InterfaceValue(renderAudio[0], L"CLSID"), L"{17CCA71B-ECD7-11D0-B908-00A0C9223196}");
    EXPECT_EQ(InterfaceValue(captureAudio[0], L"CLSID"), L"{17CCA71B-ECD7-11D0-B908-00A0C9223196}");
}

TEST_F(WaveFilterTest, FiltersReportComponentIdAndPinLayout)
{
    HANDLE filter = Open(m_renderPath);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    KSPROPERTY request{KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET};
    KSCOMPONENTID id{};
    ASSERT_EQ(Property(filter, &request, sizeof(request), &id, sizeof(id)),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(id.Manufacturer,
              (GUID{0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}}));
    EXPECT_EQ(id.Product,
              (GUID{0x67FC8579, 0x9993, 0x4ADB, {0xBE, 0xB1, 0xCF, 0x5F, 0xCA, 0x2D, 0xF1, 0x0D}}));
    EXPECT_EQ(id.Version, 0x00070000u);
    EXPECT_EQ(id.Revision, 3513u);

    // The pin count is a question to the filter as a whole and takes a plain KSPROPERTY. Questions
    // about one pin, such as the data flow below, need a KSP_PIN carrying the pin id.
    KSPROPERTY types{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET};
    ULONG pins = 0;
    ASSERT_EQ(Property(filter, &types, sizeof(types), &pins, sizeof(pins)),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(pins, 2u);
    KSP_PIN dataFlow{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, KSPROPERTY_TYPE_GET}, 0, 0};
    KSPIN_DATAFLOW flow{};
    ASSERT_EQ(Property(filter, &dataFlow, sizeof(dataFlow), &flow, sizeof(flow)),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The direction is seen from the filter: data flows into pin 0 of the render filter, so this
    // is the pin a client plays to.
    EXPECT_EQ(flow, KSPIN_DATAFLOW_IN);
    CloseHandle(filter);
}

// One row of the format table shared by the pin creation test and the proposed format test. Format
// is a KSDATAFORMAT with the wave format directly behind it, and What labels a failed expectation.
struct FormatCase
{
    const char* What;
    std::vector<unsigned char> Format;
    bool Accepted;
};

// Builds 19 cases: six rates times two accepted layouts, then seven refused formats. The refused
// ones mostly depart from an accepted format in a single respect, so a wrong answer points at the
// check concerned.
std::vector<FormatCase> SetFormatCases()
{
    std::vector<FormatCase> cases;
    for (ULONG rate : Rates)
    {
        cases.push_back({"16-bit PCM", Pcm16(rate), true});
        cases.push_back({"24 valid bits in 32", Extensible32(rate), true});
    }
    cases.push_back({"rate not listed", Pcm16(22050), false});
    // The block size of 4 is passed explicitly, so the zero channel count is not accompanied by a
    // zero block size.
    cases.push_back({"no channels", WaveFormat(WAVE_FORMAT_PCM, 0, 48000, 16, 16, 4), false});
    cases.push_back({"packed 24-bit", WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 24, 24), false});
    // Two channels of 16 bits make a frame of 4 bytes, which a block of 6 contradicts.
    cases.push_back({"block of another size", WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16, 16, 6), false});
    // A 32-bit container alone is not enough: 24 valid bits in it are accepted above, 20 are not.
    cases.push_back({"valid bits 20 in 32", WaveFormat(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 32, 20), false});
    cases.push_back({"one channel", WaveFormat(WAVE_FORMAT_PCM, 1, 48000, 16, 16), false});
    auto shortExtensible = Extensible32(48000);
    // Leaves 64 bytes of KSDATAFORMAT and 18 of WAVEFORMATEX, 82 in all, without the valid bits,
    // channel mask and subformat of the extensible part. FormatSize is then rewritten to agree
    // with the shorter buffer, so that the missing part is what gets refused and not a size that
    // disagrees with the data.
    shortExtensible.resize(sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX));
    reinterpret_cast<KSDATAFORMAT*>(shortExtensible.data())->FormatSize =
        static_cast<ULONG>(shortExtensible.size());
    cases.push_back({"extensible cut after its head", shortExtensible, false});
    return cases;
}

// Tries the whole table on pin 0 of both endpoints. A refusal has to show as a null pin together
// with ERROR_NO_MATCH; another error would mean the request failed for a reason other than its
// format.
TEST_F(WaveFilterTest, PinsOpenAtEveryRateAndRefuseMalformedFormats)
{
    for (const std::wstring& path : {m_renderPath, m_capturePath})
    {
        HANDLE filter = Open(path);
        ASSERT_NE(filter, INVALID_HANDLE_VALUE);
        for (const FormatCase& test : SetFormatCases())
        {
            DWORD error = 0;
            HANDLE pin = CreatePin(filter, 0, test.Format, &error);
            EXPECT_EQ(pin != nullptr, test.Accepted) << test.What;
            if (!test.Accepted)
            {
                EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MATCH)) << test.What;
            }
            if (pin != nullptr)
            {
                // Closed before the next case, so that no pin of an earlier case is still open
                // when the next one is created.
                CloseHandle(pin);
            }
        }
        CloseHandle(filter);
    }
    // A DirectSound-specifier format plays but does not record.
    HANDLE render = Open(m_renderPath);
    HANDLE capture = Open(m_capturePath);
    // Two channels of 16 bits at 48000 are otherwise an accepted format, so the specifier is what
    // the capture pin refuses.
    const auto directSound = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16, 16, 0, KSDATAFORMAT_SPECIFIER_DSOUND);
    DWORD error = 0;
    EXPECT_EQ(CreatePin(capture, 0, directSound, &error), nullptr);
    CloseHandle(capture);
    CloseHandle(render);
    EXPECT_EQ(m_rig.Finish(), "");
}

// Puts the same table to the filter as a property, without creating a pin, and expects the same
// verdict for each format as pin creation gives.
TEST_F(WaveFilterTest, ProposedFormatsAreChecked)
{
    HANDLE filter = Open(m_renderPath);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    for (const FormatCase& test : SetFormatCases())
    {
        // 82 is KSDATAFORMAT plus WAVEFORMATEX, 64 + 18. The cut extensible format is exactly that
        // long and is therefore still sent.
        if (test.Format.size() < 82)
        {
            continue; // below the property's smallest value
        }
        KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET}, 0, 0};
        // The table row is const while the property call takes a writable buffer, hence the copy.
        std::vector<unsigned char> value = test.Format;
        const DWORD error =
            Property(filter, &request, sizeof(request), value.data(), static_cast<DWORD>(value.size()));
        EXPECT_EQ(error,
                  test.Accepted ? static_cast<DWORD>(ERROR_SUCCESS) : static_cast<DWORD>(ERROR_NO_MATCH))
            << test.What;
    }
    CloseHandle(filter);
}

TEST_F(WaveFilterTest, DataIntersectionAnswersAtTheRateInEffect)
{
    HANDLE filter = Open(m_renderPath);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    struct Case
    {
        ULONG MinBits;
        ULONG MaxBits;
        DWORD Error;
        USHORT Container;
        USHORT Valid;
    };
    // The client's bit range decides the answer. A maximum of 32 gives 24 valid bits in a 32-bit
    // container and a maximum of 16 gives plain 16-bit. A maximum of 24 is refused, although 16
    // lies within 8 to 24: the answer does not fall back to the smaller size.
    const Case cases[] = {
        {8, 32, ERROR_SUCCESS, 32, 24},
        {8, 24, ERROR_NO_MATCH, 0, 0},
        {8, 16, ERROR_SUCCESS, 16, 16},
    };
    for (const Case& test : cases)
    {
        // The property expects the pin request, the list header and the ranges in one contiguous
        // buffer. The members start at offsets 0, 32 and 40, so the compiler puts no padding
        // between them.
        struct
        {
            KSP_PIN pin;
            KSMULTIPLE_ITEM list;
            KSDATARANGE_AUDIO range;
        } request{};
        request.pin.Property = {KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET};
        request.pin.PinId = 0;
        // The size of a KSMULTIPLE_ITEM list includes its own header.
        request.list.Size = sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO);
        request.list.Count = 1;
        request.range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
        request.range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        request.range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        request.range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        // An upper limit only: the answer still has the two channels of the endpoint.
        request.range.MaximumChannels = 8;
        request.range.MinimumBitsPerSample = test.MinBits;
        request.range.MaximumBitsPerSample = test.MaxBits;
        // The range spans the whole Rates list, so the request does not single out a rate and the
        // 44100 checked below has to come from the device.
        request.range.MinimumSampleFrequency = 8000;
        request.range.MaximumSampleFrequency = 192000;
        unsigned char answer[sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)] = {};
        DWORD bytes = 0;
        ASSERT_EQ(Property(filter, &request, sizeof(request), answer, sizeof(answer), &bytes), test.Error)
            << test.MaxBits;
        if (test.Error != ERROR_SUCCESS)
        {
            continue;
        }
        // The answer is a full extensible format, 64 + 40 bytes, for the 16-bit case as well.
        ASSERT_EQ(bytes, sizeof(answer));
        WAVEFORMATEXTENSIBLE wave;
        // Copied out because a byte array promises no alignment for the structure.
        std::memcpy(&wave, answer + sizeof(KSDATAFORMAT), sizeof(wave));
        EXPECT_EQ(wave.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(wave.Format.nChannels, 2);
        // Front left and front right, bits 1 and 2.
        EXPECT_EQ(wave.dwChannelMask, 3u);
        EXPECT_EQ(wave.Format.wBitsPerSample, test.Container);
        EXPECT_EQ(wave.Samples.wValidBitsPerSample, test.Valid);
        EXPECT_EQ(wave.Format.nSamplesPerSec, 44100u); // the rate the device opened with
    }
    CloseHandle(filter);
}

TEST_F(WaveFilterTest, PositionIsKeptInWholeFrames)
{
    HANDLE filter = Open(m_renderPath);
    DWORD error = 0;
    HANDLE pin = CreatePin(filter, 0, Pcm16(48000), &error);
    ASSERT_NE(pin, nullptr) << error;
    KSPROPERTY set{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_SET};
    // 400 is a whole number of frames and comes back unchanged; 1003 is 250 frames and 3 bytes,
    // and is rounded down to 1000.
    KSAUDIO_POSITION position{400, 1003};
    ASSERT_EQ(Property(pin, &set, sizeof(set), &position, sizeof(position)),
              static_cast<DWORD>(ERROR_SUCCESS));
    KSPROPERTY get{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET};
    KSAUDIO_POSITION answer{};
    ASSERT_EQ(Property(pin, &get, sizeof(get), &answer, sizeof(answer)), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(answer.PlayOffset, 400u);
    EXPECT_EQ(answer.WriteOffset, 1000u); // 4-byte frames
    CloseHandle(pin);
    CloseHandle(filter);
}

TEST_F(WaveFilterTest, CapturePositionMovesOnWhileTheDeviceIsStopped)
{
    HANDLE filter = Open(m_capturePath);
    DWORD error = 0;
    HANDLE pin = CreatePin(filter, 0, Pcm16(48000), &error);
    ASSERT_NE(pin, nullptr) << error;
    KSPROPERTY set{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_SET};
    // The write offset lies one second ahead of the play offset: 48000 frames of 4 bytes are
    // 192000 bytes.
    KSAUDIO_POSITION position{0, 48000 * 4};
    ASSERT_EQ(Property(pin, &set, sizeof(set), &position, sizeof(position)),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The pin stays open across the stop, and its position is read through the same handle
    // afterwards.
    ASSERT_TRUE(m_rig.Stop());
    // 192000 bytes a second: 100 ms move the play offset by 19200 bytes (and the little time the stop took),
    // and it never passes the write offset.
    m_rig.AdvanceMilliseconds(100);
    const ULONGLONG played = GetPosition(pin).PlayOffset;
    EXPECT_GE(played, 19200u);
    // The margin of 1920 bytes allows 10 ms for the stop itself.
    EXPECT_LT(played, 19200u + 1920u);
    // At 192000 bytes a second this would carry the play offset past 400000, far beyond the write
    // offset, so the exact equality below shows the limit at work.
    m_rig.AdvanceMilliseconds(2000);
    EXPECT_EQ(GetPosition(pin).PlayOffset, 48000u * 4);
    CloseHandle(pin);
    CloseHandle(filter);
}

// A stop must withdraw the interfaces, and a start must bring them back under the same path, so
// that a client which stored the path can open the endpoint again.
TEST_F(WaveFilterTest, StopAndStartKeepTheSameEndpoints)
{
    ASSERT_TRUE(m_rig.Stop());
    EXPECT_TRUE(EndpointPaths(KSCATEGORY_AUDIO, RenderReference).empty());
    EXPECT_TRUE(EndpointPaths(KSCATEGORY_AUDIO, CaptureReference).empty());
    ASSERT_TRUE(m_rig.Start());
    // An interface path contains the GUID of its category, so the comparison with the stored path
    // needs the lookup under the render category and not under the audio one used above.
    const auto render = EndpointPaths(KSCATEGORY_RENDER, RenderReference);
    ASSERT_EQ(render.size(), 1u);
    EXPECT_EQ(render[0], m_renderPath);
    EXPECT_EQ(EndpointPaths(KSCATEGORY_CAPTURE, CaptureReference).size(), 1u);
    EXPECT_EQ(m_rig.Finish(), "");
}

} // namespace
