/*
 * Checks the registry path helpers, the table of media category names and the record of the
 * device's Plug and Play state. The path tests cover the limits of the fixed buffer, the table
 * test the shape and uniqueness of its keys, and the state tests both the remembered previous
 * state and reads from a second thread.
 */
#include "device/DevicePnpState.h"
#include "device/MediaCategoryNames.h"
#include "device/RegistryText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

TEST(AppendRegistryPath, AppendsCutsAndRefusesUnterminated)
{
    WCHAR buffer[RegistryPathChars] = L"\\Registry";
    EXPECT_EQ(AppendRegistryPath(buffer, L"\\Machine"), STATUS_SUCCESS);
    EXPECT_EQ(std::wstring(buffer), L"\\Registry\\Machine");

    // The buffer already holds 17 characters, so 238 of the 300 fit before the 255-character
    // limit.
    std::wstring longText(300, L'x');
    EXPECT_EQ(AppendRegistryPath(buffer, longText.c_str()), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::wstring(buffer).size(), RegistryPathChars - 1);
    EXPECT_EQ(AppendRegistryPath(buffer, L"y"), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(buffer[RegistryPathChars - 1], 0);

    // Without a terminator in any place the append has no end to start from and must refuse.
    for (auto& c : buffer)
    {
        c = L'z';
    }
    EXPECT_EQ(AppendRegistryPath(buffer, L"y"), STATUS_INVALID_PARAMETER);
}

TEST(BuildDriverRegistryBasePath, NamesTheDriverKeyInThe32BitView)
{
    WCHAR buffer[RegistryPathChars];
    ASSERT_EQ(BuildDriverRegistryBasePath(buffer), STATUS_SUCCESS);
    EXPECT_EQ(std::wstring(buffer), L"\\Registry\\Machine\\Software\\Wow6432Node\\Dunmere\\Audio\\Drivers\\"
                                    L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}");
}

TEST(MediaCategoryNames, TwentyNineDistinctKeys)
{
    std::set<std::wstring> keys;
    for (const auto& entry : MediaCategoryNames)
    {
        std::wstring key(entry.KeyPath);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(key.rfind(L"\\MediaCategories\\{", 0), 0u) << key.c_str();
        // The prefix without its brace is 17 characters, and a GUID in braces is 38.
        EXPECT_EQ(key.size(), 17u + 38u);
        keys.insert(key);
    }
    // The set drops duplicates, so its size equals the count only when the keys are distinct.
    EXPECT_EQ(keys.size(), MediaCategoryNameCount);
    EXPECT_EQ(std::wstring(MediaCategoryNames[21].Name), L"Output");
    EXPECT_EQ(std::wstring(MediaCategoryNames[28].KeyPath),
              L"\\MediaCategories\\{6E7982E5-2550-4684-808A-6E481F5FA041}");
}

TEST(DevicePnpState, TransitionsRememberThePreviousState)
{
    DevicePnpStateRecord state;
    state.Reset(DevicePnpState::NotStarted);
    state.Set(DevicePnpState::Started);
    state.Set(DevicePnpState::StopPending);
    EXPECT_EQ(state.Previous(), DevicePnpState::Started);
    state.Restore(); // cancelled stop
    EXPECT_EQ(state.Current(), DevicePnpState::Started);
    state.Set(DevicePnpState::RemovePending);
    state.Set(DevicePnpState::Started); // cancelled removal records RemovePending as previous
    EXPECT_EQ(state.Previous(), DevicePnpState::RemovePending);
}

TEST(DevicePnpState, ReadersOnOtherProcessorsSeeWholeTransitions)
{
    // Timers and client requests read the state while the Plug and Play dispatch moves it.
    DevicePnpStateRecord state;
    state.Reset(DevicePnpState::Started);
    std::atomic<bool> done{false};
    std::thread dispatch(
        [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                state.Set(DevicePnpState::StopPending);
                state.Restore();
            }
            done = true;
        });
    int torn = 0;
    while (!done)
    {
        const DevicePnpState current = state.Current();
        // The writer moves only between these two states, so any other value read counts as torn.
        torn += current == DevicePnpState::Started || current == DevicePnpState::StopPending ? 0 : 1;
    }
    dispatch.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(state.Current(), DevicePnpState::Started);
    // The last Restore leaves Started as the previous state as well as the current one.
    EXPECT_EQ(state.Previous(), DevicePnpState::Started);
}
