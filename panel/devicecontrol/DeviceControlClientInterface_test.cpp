// The client wrapper against libraries of known shape: one with only ZDCI_FindDevices (beside this program
// under the real library's name), the scripted one with every export, and none at all.
#include "DeviceControlClientInterface.h"

#include <ScriptedClientLibrary.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using Vosk::DeviceControlClientInterface;
using Vosk::Variant;

// Each char becomes one wchar_t without any code page conversion, so this is right only for plain
// ASCII paths.
std::wstring Widen(const char* text)
{
    return std::wstring(text, text + std::strlen(text));
}

// The find-only library's path as Windows code names it.
std::wstring FindOnlyPath()
{
    std::wstring path = Widen(FIND_ONLY_LIBRARY_PATH);
    for (wchar_t& c : path)
    {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

// Reads the library's own call counter through the module already loaded under the real library's
// name. It answers -1 when the export is not found, so call it while a client has the library
// loaded.
std::int32_t FindOnlyCalls()
{
    // GetModuleHandleW adds no reference. With LoadLibrary here the module would outlive the
    // client, and the check after destruction would fail.
    HMODULE module = GetModuleHandleW(L"DeviceControlClient.dll");
    auto calls = reinterpret_cast<std::int32_t (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "FindOnly_FindCalls")));
    return calls != nullptr ? calls() : -1;
}

// Each operation but FindDevices, with the answer it gives.
void ExpectEveryOtherOperationFails(DeviceControlClientInterface& client)
{
    Variant device;
    device.SetNarrowString("only");
    Variant out;
    Vosk::ParamDescriptor descriptor;
    Vosk::ParamDescriptors descriptors;
    Vosk::ParamRanges ranges;
    Vosk::ParamValues values;
    std::uint8_t block[Vosk::kDeviceInfoBlockBytes] = {};
    EXPECT_EQ(client.FindRemoteDevices(nullptr, 0, &out, 1), -1);
    EXPECT_EQ(client.ConnectDevice(&device, nullptr, nullptr), -1);
    EXPECT_EQ(client.RequestParamRanges(&device, &ranges), -1);
    EXPECT_EQ(client.RequestParamValues(&device, &descriptors), -1);
    EXPECT_EQ(client.RequestParamValue(&device, &descriptor), -1);
    EXPECT_EQ(client.GetParamRanges(&device, &ranges, &values), -1);
    EXPECT_EQ(client.GetParamValues(&device, &descriptors, &values), -1);
    EXPECT_EQ(client.GetParamValue(&device, &descriptor, &out), -1);
    EXPECT_EQ(client.SetParamValue(&device, &descriptor, &out), -1);
    EXPECT_EQ(client.SetParamValues(&device, &values), -1);
    // This operation has no result code to hand back: the -1 of a missing export is not 0, so it
    // comes out as false.
    EXPECT_FALSE(client.IsDeviceConnected(&device));
    EXPECT_EQ(client.DisconnectDevice(&device), -1);
    EXPECT_EQ(client.GetDeviceInfo(&device, block), -1);
}

TEST(DeviceControlClientInterface, ALibraryWithOnlyFindDevicesAnswersMinusOneElsewhere)
{
    const std::wstring path = FindOnlyPath();
    {
        DeviceControlClientInterface client(path.c_str());
        // Read after the client is built, because the counter can be found only in a loaded
        // module. The checks compare with this reading, so the starting count does not matter.
        const std::int32_t before = FindOnlyCalls();
        Variant result;
        EXPECT_EQ(client.FindDevices(nullptr, 0, &result), 7) << "the export's own answer";
        EXPECT_EQ(FindOnlyCalls(), before + 1);
        ASSERT_EQ(result.GetListCount(), 1);
        ExpectEveryOtherOperationFails(client);
        EXPECT_EQ(FindOnlyCalls(), before + 1) << "nothing else reached the library";
    }
    // Destruction frees the library without a ZDCI_ReleaseAll to call.
    EXPECT_EQ(GetModuleHandleW(L"DeviceControlClient.dll"), nullptr);
}

TEST(DeviceControlClientInterface, ANullPathLoadsTheLibraryBesideTheProgram)
{
    DeviceControlClientInterface client(nullptr);
    Variant result;
    // The 7 is the find-only library's answer. A failed load would give -1, so the number also
    // shows which file was found.
    EXPECT_EQ(client.FindDevices(nullptr, 0, &result), 7);
}

TEST(DeviceControlClientInterface, AMissingFileLeavesEveryOperationAtMinusOne)
{
    DeviceControlClientInterface client(L"\\nowhere\\DeviceControlClient.dll");
    Variant result;
    EXPECT_EQ(client.FindDevices(nullptr, 0, &result), -1);
    ExpectEveryOtherOperationFails(client);
}

TEST(DeviceControlClientInterface, AProgramPathCutShortGivesNoLibraryPath)
{
    wchar_t path[MAX_PATH + 1] = {};
    // GetModuleFileName answers the buffer's size when it cut the path.
    std::wstring cut(MAX_PATH - 1, L'a');
    // The backslash gives the text a folder to find, so the refusals below come from the character
    // count and not from a missing separator.
    cut[3] = L'\\';
    EXPECT_FALSE(Vosk::LibraryPathBesideProgram(cut.c_str(), MAX_PATH, MAX_PATH, path, MAX_PATH + 1));
    // GetModuleFileName answers 0 when it fails, so a count of 0 must be refused whatever the
    // buffer holds.
    EXPECT_FALSE(Vosk::LibraryPathBesideProgram(cut.c_str(), 0, MAX_PATH, path, MAX_PATH + 1));

    const std::wstring program = L"\\Program Files\\Panel\\Panel.exe";
    ASSERT_TRUE(Vosk::LibraryPathBesideProgram(program.c_str(), static_cast<DWORD>(program.size()), MAX_PATH,
                                               path, MAX_PATH + 1));
    EXPECT_EQ(std::wstring(path), L"\\Program Files\\Panel\\DeviceControlClient.dll");
    // A result that would not fit the caller's buffer is refused too.
    EXPECT_FALSE(Vosk::LibraryPathBesideProgram(program.c_str(), static_cast<DWORD>(program.size()), MAX_PATH,
                                                path, 30));
}

// Holds a reference of its own to the scripted library. The client under test loads the same
// module, so answers set here reach it, and the counters can still be read after the client has
// freed its reference.
class ScriptedClient : public ::testing::Test
{
protected:
    ScriptedClient() : m_module(LoadLibraryA(kScriptedLibraryFile))
    {
        // The reset export is looked up in m_module, which the initialiser list has already
        // loaded.
        Get<ScriptedResetFunction>("Scripted_Reset")();
    }
    ~ScriptedClient() override { FreeLibrary(m_module); }

    template <typename F> F Get(const char* name)
    {
        // The step through void (*)() lets FARPROC become another function type without a compiler
        // warning about mismatched signatures.
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
    }
    std::int32_t Calls(const char* name) { return Get<ScriptedCallsFunction>("Scripted_Calls")(name); }

    HMODULE m_module;
};

TEST_F(ScriptedClient, IsDeviceConnectedIsTrueOnlyForZero)
{
    const std::wstring path = Widen(kScriptedLibraryFile);
    DeviceControlClientInterface client(path.c_str());
    Variant device;
    device.SetNarrowString("one");
    const struct
    {
        std::int32_t answer;
        // The 1 is there to catch a test for "not negative", which would take it for connected; -5
        // stands for a failing library.
        bool connected;
    } cases[] = {{0, true}, {1, false}, {-5, false}};
    for (const auto& c : cases)
    {
        Get<ScriptedSetAnswerFunction>("Scripted_SetAnswer")("ZDCI_IsDeviceConnected", c.answer);
        EXPECT_EQ(client.IsDeviceConnected(&device), c.connected) << c.answer;
    }
}

TEST_F(ScriptedClient, ResultsPassUnchangedAndDestructionReleasesAll)
{
    const std::wstring path = Widen(kScriptedLibraryFile);
    {
        DeviceControlClientInterface client(path.c_str());
        // A value other than -1 is needed: -1 is also the wrapper's own answer for a missing
        // export, so it would not prove that the result was passed on.
        Get<ScriptedSetAnswerFunction>("Scripted_SetAnswer")("ZDCI_SetParamValue", -17);
        Variant device;
        Vosk::ParamDescriptor descriptor;
        descriptor.id = 4;
        Variant value;
        EXPECT_EQ(client.SetParamValue(&device, &descriptor, &value), -17);
        EXPECT_EQ(Get<ScriptedLastIdFunction>("Scripted_LastId")(), 4);
        // One descriptor goes out as a list through ZDCI_RequestParamValues.
        EXPECT_EQ(client.RequestParamValue(&device, &descriptor), 0);
        EXPECT_EQ(Calls("ZDCI_RequestParamValues"), 1);
        EXPECT_EQ(Calls("ZDCI_ReleaseAll"), 0);
    }
    // The client is gone here, but the fixture's reference keeps the library loaded, so its
    // counter still tells of the call made during destruction.
    EXPECT_EQ(Calls("ZDCI_ReleaseAll"), 1);
}

} // namespace
