// The parameter modules: which module owns which id, the leaves' defaults and ranges, and the checks that
// guard ids a caller had no business to send.
#include "Device.h"
#include "LeafModules.h"
#include "RootModule.h"
#include "testing/ParamLiterals.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{

using Vosk::ParamDescriptor;
using Vosk::Variant;

// The logic error's text, or "" when none is thrown.
template <class F> std::string LogicError(F call)
{
    // Only std::logic_error is caught; an exception of another type leaves this helper and fails
    // the test.
    try
    {
        call();
    }
    catch (const std::logic_error& error)
    {
        return error.what();
    }
    return "";
}

// A top module that answers the climbs itself, so that a test sees what reaches it.
class TopModule : public LParameterizedModule
{
public:
    static Vosk::RCPtr<TopModule> Create() { return Vosk::RCPtr<TopModule>(new TopModule()); }

    std::int32_t SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value) override
    {
        lastId = descriptor.id;
        lastValue = value;
        // The base answers -1 at the top, so a 7 in a test proves that the call climbed as far as
        // this module.
        return 7;
    }
    void GetParamValue(Variant& value, const ParamDescriptor& descriptor) override
    {
        // The answer carries the id that arrived: 9 gives 1009 and -200 gives 800.
        value = Int32(1000 + descriptor.id);
    }

    std::int32_t lastId = 0;
    Variant lastValue;

private:
    TopModule() : LParameterizedModule(0) {}
};

// A full engine tree around an offline root. Initialize is not called, so there is no cache and no
// communication interface, and these tests cover structure, defaults and id checks alone.
class ModuleTree : public ::testing::Test
{
protected:
    ModuleTree() { m_root->SetFirstParamID(nullptr, 0, 0); }

    Vosk::RCPtr<LRootModule> m_root = LRootModule::Create(true);
    // Has to be declared after m_root, because members are initialised in the order of declaration
    // and this one is taken from the root.
    Vosk::RCPtr<IDevice> m_device = m_root->GetDevice();
};

// Ids 0 and 1 belong to the versions, 2 to 8 to the driver-standard properties, 9 and 10 to the
// audio status; 11 is the first id past the end. Root and device are both asked, since each checks
// the range itself.
TEST_F(ModuleTree, EachIdBelongsToItsLeaf)
{
    LParameterizedModule* versions = m_device->GetVersions().Get();
    LParameterizedModule* properties = m_device->GetDriverStandardProperties().Get();
    LParameterizedModule* status = m_device->GetAudioStatus().Get();
    LParameterizedModule* const owners[] = {versions,   versions,   properties, properties,
                                            properties, properties, properties, properties,
                                            properties, status,     status,     nullptr};
    for (std::int32_t id = 0; id <= 11; ++id)
    {
        EXPECT_EQ(m_root->FindParamModule(id), owners[id]) << id;
        EXPECT_EQ(m_device->FindParamModule(id), owners[id]) << id;
    }
    // In the root's unsigned range check -1 turns into 4294967295, far above the last index 10.
    EXPECT_EQ(m_root->FindParamModule(-1), nullptr);
    EXPECT_EQ(m_device->FindParamModule(-1), nullptr);
    EXPECT_EQ(m_root->GetParamModule(4).Get(), properties);
    EXPECT_EQ(properties->GetFirstParamID(), 2u);
    EXPECT_EQ(status->GetFirstParamID(), 9u);
    EXPECT_EQ(properties->GetParent().Get(), m_device.Get());
    // Two links are followed here, from the leaf to the device and from the device to the root.
    EXPECT_EQ(status->GetRoot(), m_root.Get());
}

TEST_F(ModuleTree, TheLeavesGiveTheirDefaults)
{
    // The position in the array is the id. The first two are empty because the versions have no
    // defaults to offer.
    const Variant defaults[] = {
        Variant(),       Variant(),
        Int32(256),      List({Int32(64), Int32(4096), Int32(32)}),
        Double(44100.0), List({Int32(0), Bool(false), Double(44100.0)}),
        Int32(0),        List({List({Int32(0), Int32(0x73706466)})}),
        Bool(true),      Bool(false),
        Bool(false),
    };
    for (std::int32_t id = 0; id < 11; ++id)
    {
        // Starts with a value that is not empty, so a leaf that leaves it untouched fails even
        // where the expected default is empty.
        Variant value = Int32(-1);
        m_root->FindParamModule(id)->GetParamValueDefault(value, id);
        EXPECT_TRUE(value.Equals(defaults[id])) << id;
        // The type is compared separately, so the test does not depend on Equals to tell an Int32
        // from a Bool or a Double.
        EXPECT_EQ(value.GetType(), defaults[id].GetType()) << id;
    }
    Variant clocks;
    m_device->GetDriverStandardProperties()->GetParamValueDefault(clocks, 7);
    EXPECT_EQ(clocks.GetListCount(), 1) << "one clock entry of two Int32";

    // Id 9 is one past this leaf's range of 2 to 8. The leaf throws instead of answering with an
    // empty value.
    const std::string error = LogicError(
        [&]
        {
            Variant value;
            m_device->GetDriverStandardProperties()->GetParamValueDefault(value, 9);
        });
    EXPECT_EQ(error,
              "Logic Error : LDriverStandardProperties::GetParamValueDefault : "
              "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\DriverStandardProperties : Line 320");
    Variant base = Int32(3);
    m_root->GetParamValueDefault(base, 4);
    EXPECT_EQ(base.GetType(), Vosk::VariantEmpty) << "containers have no defaults";
}

// A leaf's first id has to be the root's first id plus the leaf's offset. With the root at 0 that
// is 2 for the properties and 0 for the versions, so 3 and 1 throw.
TEST_F(ModuleTree, AFirstIdThatDoesNotFitTheRootIsRefused)
{
    EXPECT_EQ(
        LogicError([&] { m_device->GetDriverStandardProperties()->SetFirstParamID(m_device.Get(), 3, 0); }),
        "Logic Error : Invalid FirstParamID : LDriverStandardProperties::SetFirstParamID : "
        "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\DriverStandardProperties : Line 72");
    EXPECT_EQ(LogicError([&] { m_device->GetVersions()->SetFirstParamID(m_device.Get(), 1, 0); }),
              "Logic Error : Invalid FirstParamID : LVersions::SetFirstParamID : "
              "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\Versions : Line 72");
    // The device hands the first id to its children before its own check: the first child refuses.
    EXPECT_EQ(LogicError([&] { m_device->SetFirstParamID(m_root.Get(), 5, 0); }).substr(0, 63),
              "Logic Error : Invalid FirstParamID : LVersions::SetFirstParamID");
    // A whole tree that starts elsewhere is consistent.
    EXPECT_EQ(LogicError([&] { m_root->SetFirstParamID(nullptr, 100, 0); }), "");
    // With the tree at 100, id 109 has index 9 and finds the audio status. Id 9 gives 9 - 100,
    // which wraps to 4294967205 and finds nothing.
    EXPECT_EQ(m_root->FindParamModule(109), m_device->GetAudioStatus().Get());
    EXPECT_EQ(m_root->FindParamModule(9), nullptr);
}

TEST_F(ModuleTree, ADeviceBeforeItsChildrenStoresOnlyItsOwnValues)
{
    // The factory made the children; a view's device starts without any. An empty IDevice shows the rule.
    class EmptyDevice : public IDevice
    {
    public:
        using IDevice::GetAudioStatus;
        using IDevice::GetDriverStandardProperties;
        using IDevice::GetVersions;
        // Overriding one overload hides the other of the same name; the using declarations keep
        // the const overloads visible.
        Vosk::RCPtr<IVersions> GetVersions() override { return {}; }
        Vosk::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override { return {}; }
        Vosk::RCPtr<IAudioStatus> GetAudioStatus() override { return {}; }
    };
    const Vosk::RCPtr<EmptyDevice> device(new EmptyDevice());
    device->SetFirstParamID(nullptr, 0, 0);
    // The const reference selects the const overload, which has to pass the missing child on as
    // null.
    EXPECT_FALSE(static_cast<const IDevice&>(*device).GetVersions());
    EXPECT_EQ(device->FindParamModule(4), nullptr);
    // No expectation follows, because getting past the absent children is itself the result.
    device->OnDeviceConnected();
}

TEST_F(ModuleTree, AContainerServesOnlyModulePseudoIdsAndClimbsForThem)
{
    const Vosk::RCPtr<TopModule> top = TopModule::Create();
    const Vosk::RCPtr<LDevice> device = LDevice::Create();
    // The top's own first id is still its initial 0, so a device that starts at 0 fits it and the
    // leaves accept their ids.
    device->SetFirstParamID(top.Get(), 0, 0);
    // Id 3 is owned by a child of this device, yet the device throws: a container does not pass
    // local calls down. They belong to the leaf that FindParamModule returns.
    EXPECT_EQ(LogicError(
                  [&]
                  {
                      Variant value;
                      device->GetParamValueLocal(value, Id(3));
                  }),
              "Logic Error : LParameterizedModule::GetParamValueLocal : "
              "devicecontrol\\generatedcode\\engine\\inc\\RootModuleInterface : Line 116");
    EXPECT_EQ(LogicError([&] { device->SetParamValueLocal(Id(3), Int32(1), false); }),
              "Logic Error : LParameterizedModule::SetParamValueLocal : "
              "devicecontrol\\generatedcode\\engine\\inc\\RootModuleInterface : Line 102");
    Variant value;
    // -200 is within the pseudo range, so the check lets it through and the top answers 1000 -
    // 200.
    device->GetParamValueLocal(value, Id(-200));
    EXPECT_TRUE(value.Equals(Int32(800))) << "climbed to the top";
    EXPECT_EQ(device->SetParamValueLocal(Id(-200), Int32(1), false), 7);
}

// Three answers tell the paths apart: -1 for a refused id, 1 for a module pseudo id that the leaf
// accepts without passing it up, and 7 from the top for an id the leaf owns.
TEST_F(ModuleTree, ALeafTakesOnlyItsOwnIdsAndModulePseudoIds)
{
    const Vosk::RCPtr<TopModule> top = TopModule::Create();
    const Vosk::RCPtr<LDevice> device = LDevice::Create();
    device->SetFirstParamID(top.Get(), 0, 0);
    const Vosk::RCPtr<IAudioStatus> status = device->GetAudioStatus();
    // The cases sit on the edges: 8 and 11 are the neighbours of the leaf's 9 and 10, and -129 is
    // the last pseudo id with -128 just outside.
    const struct
    {
        std::int32_t id;
        std::int32_t answer;
    } cases[] = {{-5, -1}, {11, -1}, {8, -1}, {-200, 1}, {-129, 1}, {-128, -1}, {10, 7}};
    for (const auto& c : cases)
    {
        // No case uses id 0, so a 0 left here afterwards means that nothing reached the top.
        top->lastId = 0;
        EXPECT_EQ(status->SetParamValueLocal(Id(c.id), Bool(true), true), c.answer) << c.id;
        EXPECT_EQ(top->lastId, c.answer == 7 ? c.id : 0) << c.id;
    }
    Variant value;
    status->GetParamValueLocal(value, Id(9));
    EXPECT_TRUE(value.Equals(Int32(1009)));
    // The same foreign id 8 that made the setter return -1 makes the getter throw.
    EXPECT_EQ(LogicError([&] { status->GetParamValueLocal(value, Id(8)); }),
              "Logic Error : LAudioStatus::GetParamValueLocal : "
              "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\AudioStatus : Line 96");
}

TEST(ParameterizedModule, AModuleWithoutParentAnswersTheClimbsItself)
{
    const Vosk::RCPtr<LVersions> versions = LVersions::Create();
    Variant value = Int32(1);
    versions->GetParamValue(value, Id(0));
    EXPECT_EQ(value.GetType(), Vosk::VariantEmpty);
    // Filled again so that the empty result below comes from GetCachedValue and not from the call
    // before it.
    value = Int32(1);
    versions->GetCachedValue(value, Id(0));
    EXPECT_EQ(value.GetType(), Vosk::VariantEmpty);
    EXPECT_EQ(versions->SetParamValueChild(Id(0), Int32(1)), -1);
    EXPECT_EQ(versions->SetParamValueLocal(Id(0), Int32(1), false), -1);
    EXPECT_EQ(versions->SetCachedValue(Id(0), Int32(1)), Vosk::VOSK_E_FAIL);
    EXPECT_EQ(versions->GetModuleFlag(), 1);
    EXPECT_FALSE(versions->GetParent());
    EXPECT_EQ(versions->GetRoot(), versions.Get());
}

} // namespace
