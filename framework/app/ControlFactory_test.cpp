/*
 * Checks the control factory through its public calls: class registration and creation, the
 * reading of skins and string tables, error reports and descriptor copies. Each test builds its
 * own factories, either bare and fed XML text through ParseXML, or filled by LoadedFactory from
 * the data folder or from the resources that L"::" selects, and compares what the lookups return.
 * Those lookups depend on state inside the factory, namely the current skin and the language of
 * the last parse, so the order of calls within a test matters. The only mutable state at file
 * level is the creation counter.
 */
#include "app/ControlFactory.h"

#include "controls/Control.h"

#include <gtest/gtest.h>

#include <string>

namespace Vosk
{
namespace
{

// The build must define VOSK_TEST_DATA as the folder of the skin and string files; the expected
// values below mirror their contents.
const WString DataFolder(VOSK_TEST_DATA);

// Keeps the descriptor it was made from, so that a test can check that the factory passed on the
// very same object and not an equal one.
class TestControl : public LControl
{
public:
    // In the initialiser list, descriptor->Name reads the parameter, which hides the member. That
    // matters because the base is built first, while the member is still unset.
    explicit TestControl(const ConstRCPtr<LControlDescriptor>& descriptor)
        : LControl(RCPtr<LControl>(), descriptor->Name, true), descriptor(descriptor)
    {
    }
    ConstRCPtr<LControlDescriptor> descriptor;
};

// Counts the calls of CreateTestControl. It lives as long as the process, so a test sets it to 0
// before the step it wants to count.
int created = 0;

// Hands the control out through result and returns that same reference, the shape a registered
// create function must have. The second parameter is ignored.
RCPtr<LControl>& CreateTestControl(RCPtr<LControl>& result, const RCPtr<LControl>&,
                                   const RCPtr<LControlDescriptor>& descriptor)
{
    ++created;
    result = RCPtr<LControl>(new TestControl(descriptor));
    return result;
}

// Only its address matters: it is registered second under a name already taken and must not be
// chosen. If called, it would leave result as it came.
RCPtr<LControl>& CreateOther(RCPtr<LControl>& result, const RCPtr<LControl>&,
                             const RCPtr<LControlDescriptor>&)
{
    return result;
}

WString Text(const RCPtr<LStringTable>& table, const wchar_t* id)
{
    WString text;
    return table && table->GetString(id, text) ? text : WString(L"<none>");
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// load the test therefore goes on with the factory as it is, and the parse error is in the failure
// message.
RCPtr<LControlFactory> LoadedFactory(const WString& folder, std::int32_t language = 0x409)
{
    RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    EXPECT_EQ(factory->LoadResources(folder, language), 0)
        << factory->GetLastParseError().ToUTF8().GetChars();
    return factory;
}

TEST(ControlFactory, RegistersClassesAndCreatesThroughTheCachedFunction)
{
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    EXPECT_EQ(factory->RegisterControlClass(L"Test.Button", &CreateTestControl), 0);
    // Registering a taken name also returns 0, so the result code does not tell whether the
    // function was stored; the lookup below does.
    EXPECT_EQ(factory->RegisterControlClass(L"Test.Button", &CreateOther), 0);
    ControlCreateFunction function = nullptr;
    EXPECT_EQ(factory->GetControlCreateFunction(L"Test.Button", function), 0);
    EXPECT_EQ(function, &CreateTestControl) << "the first registration stays";

    const RCPtr<LControlDescriptor> descriptor =
        LControlDescriptor::Create(L"Test.Missing", L"x", ConstRCPtr<LControlDescriptor>());
    // The second attempt uses the same descriptor, which shows that a failed lookup leaves nothing
    // behind that would make a later one behave differently.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        try
        {
            factory->CreateControl(descriptor, RCPtr<LControl>());
            ADD_FAILURE() << "an unregistered class creates nothing";
        }
        catch (const std::runtime_error& error)
        {
            // The whole message is compared, so any change to its wording or to the location
            // written in it fails here.
            EXPECT_STREQ(error.what(), "Runtime Error : Vosk::LControlFactory::GetControlCreateFunction : "
                                       "ControlBase\\ControlFactory : Line 51");
        }
        EXPECT_EQ(descriptor->CreateFunction, nullptr);
    }
    // The descriptor that failed twice is used again: once its class is registered, it needs no
    // other change to create a control.
    factory->RegisterControlClass(L"Test.Missing", &CreateTestControl);
    // Reset here so that the count of 1 below covers this one CreateControl call alone.
    created = 0;
    const RCPtr<LControl> control = factory->CreateControl(descriptor, RCPtr<LControl>());
    ASSERT_TRUE(control);
    EXPECT_EQ(created, 1);
    // The function found by class name is now stored in the descriptor, which held null after each
    // failed attempt.
    EXPECT_EQ(descriptor->CreateFunction, &CreateTestControl);
    // The cast holds because CreateTestControl, the function registered for this class, makes
    // nothing but TestControl objects.
    EXPECT_EQ(static_cast<TestControl*>(control.Get())->descriptor.Get(), descriptor.Get());
}

// Runs the same checks on both sources, so the files in the data folder and the built-in resources
// must be kept in step: a change to one alone fails one pass of the loop.
TEST(ControlFactory, ReadsTheSkinFromFilesAndResourcesAlike)
{
    for (const WString& folder : {DataFolder, WString(L"::")})
    {
        const RCPtr<LControlFactory> factory = LoadedFactory(folder);
        // Failures from here to the end of the pass name the source being read, since the checks
        // are otherwise identical for both.
        SCOPED_TRACE(folder.ToUTF8().GetChars());
        EXPECT_EQ(factory->GetApplicationName(), WString(L"Tessel Panel"));
        // An assertion, since the skins at 0 and 1 are used below. When it fails it leaves the
        // whole test, so the other source is not tried either.
        ASSERT_EQ(factory->GetSkinCount(), 2);
        EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);

        // Colorizers: the first definition of a name wins; gradients need all five attributes.
        const ConstRCPtr<LColorizer> solid = factory->FindColorizer(L"solid");
        ASSERT_TRUE(solid);
        EXPECT_EQ(solid->Color.ToARGB(), 0xFF336699u);
        const ConstRCPtr<LColorizer> linear = factory->FindColorizer(L"linear");
        EXPECT_EQ(linear->ColorType, ColorTypeLinearGradient);
        EXPECT_EQ(linear->GradientEndY, 0.5f);
        const ConstRCPtr<LColorizer> radial = factory->FindColorizer(L"radial");
        EXPECT_EQ(radial->ColorType, ColorTypeRadialGradient);
        EXPECT_EQ(radial->Color.ToARGB(), 0x80000000u) << "two digits set alpha only";
        EXPECT_EQ(radial->GradientEndColor.ToARGB(), 0x00FF0000u) << "six digits keep alpha 0";

        // Parts: an image part lower-cases its file and puts the base folder in front; the mask keeps its
        // case.
        const ConstRCPtr<LVisualPartDescriptor> frame = factory->FindPart(L"frame");
        ASSERT_TRUE(frame);
        // Asked of the factory because it depends on the source being read; the expected paths are
        // built from it.
        const WString base = factory->GetBaseFolder();
        EXPECT_EQ(frame->Image.Path, base + WString(L"frame.png"));
        EXPECT_EQ(frame->Mask.Path, base + WString(L"Mask.PNG"));
        EXPECT_EQ(frame->Width, 16) << "int values read 0x";
        EXPECT_EQ(frame->Image.X, 2);
        EXPECT_EQ(frame->ResizeType, ResizeTypeTile);
        EXPECT_EQ(frame->ColorizerAlphaMod, 0.5f);
        // Pointers are compared: the part refers to the colorizer object that FindColorizer
        // returns and does not hold a copy with equal values.
        EXPECT_EQ(frame->Colorizer.Get(), solid.Get());
        EXPECT_EQ(factory->FindPart(L"fill")->Colorizer.Get(), linear.Get());
        EXPECT_EQ(factory->FindPart(L"text")->ResizeType, ResizeTypeCenter);
        EXPECT_FALSE(factory->FindPart(L"dropped")) << "neither a full image nor a colorizer";

        // Looks and look lists.
        const ConstRCPtr<LLookDescriptor> normal = factory->FindLook(L"normal");
        ASSERT_TRUE(normal && normal->ClientPart);
        EXPECT_EQ(normal->ClientPart->Placement.Edges, 15);
        EXPECT_EQ(normal->ClientPart->Placement.Bottom, 4);
        ASSERT_EQ(normal->NonClientParts.GetCount(), 1);
        const DockPlacement& edge = normal->NonClientParts.GetAt(0)->Placement;
        EXPECT_EQ(edge.Edges, DockPlacement::EdgeLeft | DockPlacement::EdgeTop);
        EXPECT_TRUE(edge.HasHeight);
        EXPECT_FALSE(edge.HasWidth);
        EXPECT_TRUE(normal->HasText);
        EXPECT_EQ(normal->TextRightAbs, -4);
        EXPECT_EQ(normal->TextVAlign, 0.5f);
        const ConstRCPtr<LLookList> looks = factory->FindLookList(L"buttonLooks");
        ASSERT_TRUE(looks);
        // The list keeps its declared length even with gaps: the entry at 1 is null while those at
        // 0 and 2 are set, so users of a list must check each entry.
        ASSERT_EQ(looks->GetCount(), 4);
        EXPECT_EQ(looks->GetAt(0).Get(), normal.Get());
        EXPECT_FALSE(looks->GetAt(1));
        EXPECT_EQ(looks->GetAt(2).Get(), factory->FindLook(L"pressed").Get());
        EXPECT_FALSE(factory->FindLookList(L"huge")) << "an absurd look count is refused";

        // The skin tree.
        const RCPtr<LControlDescriptor> root = factory->GetSkin(0);
        EXPECT_EQ(root->Class, WString(L"Application"));
        EXPECT_EQ(root->Skin->FontName, WString(L"Sans US")) << "translated by the matching FontXLat";
        EXPECT_EQ(root->Skin->FontSize, 9.0f);
        const RCPtr<LControlDescriptor> main = factory->FindTopLevelDescriptor(L"mainControl");
        ASSERT_TRUE(main);
        EXPECT_TRUE(main->Layout->IsVisible) << "ignored on a top-level sub-control";
        EXPECT_EQ(main->Layout->TabStop, 0);
        EXPECT_EQ(main->Skin->LookList.Get(), looks.Get());
        EXPECT_EQ(main->Skin->FontName, WString(L"Sans US"));
        EXPECT_TRUE(main->Skin->FontSizeIsRelative);
        // Guards the GetAt calls below. The order they expect is b, c, a, so a is fetched at 2 and
        // b at 0 for the detailed checks.
        ASSERT_EQ(main->SubControls.GetCount(), 3);
        EXPECT_EQ(main->SubControls.GetAt(0)->Name, WString(L"b")) << "stable sort by LayoutOrder";
        EXPECT_EQ(main->SubControls.GetAt(1)->Name, WString(L"c"));
        EXPECT_EQ(main->SubControls.GetAt(2)->Name, WString(L"a"));
        const RCPtr<LControlDescriptor> a = main->SubControls.GetAt(2);
        EXPECT_EQ(a->Parent.Get(), main.Get());
        EXPECT_FALSE(a->Layout->ClipToParent) << "only \"True\" is true";
        EXPECT_EQ(a->Layout->XPositionToControl, PositionReferenceControl);
        EXPECT_EQ(a->Layout->XPositionControlName, WString(L"Self"));
        EXPECT_EQ(a->Layout->XSizeToControl, SizeReferenceSelf);
        EXPECT_EQ(a->Layout->YSizeToControl, SizeReferenceControl);
        EXPECT_EQ(a->Layout->YSizeControlName, WString(L"b"));
        EXPECT_EQ(a->Layout->YPositionToControl, PositionReferenceParent);
        EXPECT_EQ(a->Layout->XPositionAbs, 12.0);
        EXPECT_EQ(a->Layout->XSizeAbs, 100.0);
        EXPECT_EQ(a->Layout->YSizeRel, 0.25f);
        EXPECT_EQ(a->Layout->TextOverflowXType, TextOverflowWrap);
        EXPECT_EQ(a->Layout->TextOverflowYType, TextOverflowClip);
        // The two limits show both forms: the minimum is a plain number, 5, while the maximum is
        // tied to another control by name, b.
        EXPECT_FALSE(a->Layout->XMinSize.ToControl);
        EXPECT_EQ(a->Layout->XMinSize.Abs, 5.0);
        EXPECT_TRUE(a->Layout->YMaxSize.ToControl);
        EXPECT_EQ(a->Layout->YMaxSize.ControlName, WString(L"b"));
        // Text takes a pointer to a non-const table, hence the cast; it calls nothing but
        // GetString on it.
        EXPECT_EQ(
            Text(RCPtr<LStringTable>(const_cast<LStringTable*>(a->CreateParams.Get())), L"INITIAL_VALUE"),
            WString(L"a&b"))
            << "a text in pieces is kept whole";
        const RCPtr<LControlDescriptor> b = main->SubControls.GetAt(0);
        EXPECT_FALSE(b->Layout->IsVisible);
        EXPECT_EQ(b->Layout->TabStop, 2);

        // The later of two top-level sub-controls with one name wins.
        ASSERT_EQ(factory->SetCurrentSkinIndex(1), 0);
        EXPECT_EQ(factory->FindTopLevelDescriptor(L"mainControl")->Layout->XSizeAbs, 7.0);
        // Marker values: after a result of 1 the name must still be "keep", which shows that a
        // skin without a font leaves the caller's value alone.
        WString fontName(L"keep");
        float size = 3;
        std::int32_t style = 5;
        EXPECT_EQ(factory->GetSkinFont(fontName, size, style), 1);
        EXPECT_EQ(fontName, WString(L"keep"));
        // With two skins the valid indexes are 0 and 1, so 2 is the first one refused.
        EXPECT_EQ(factory->SetCurrentSkinIndex(2), VOSK_E_INVALIDARG);
        factory->SetCurrentSkinIndex(0);
        EXPECT_EQ(factory->GetSkinFont(fontName, size, style), 0);
        EXPECT_EQ(size, 9.0f);
        // The call succeeded and replaced the size 3 by 9, but the style is still the 5 set above:
        // a value that the skin does not give is not overwritten.
        EXPECT_EQ(style, 5);
    }
}

// Covers the choice of a text by language, the fallback when a language has no texts, and which
// language the factory reports afterwards.
TEST(ControlFactory, ChoosesTheLanguageOfTheStringTables)
{
    struct Case
    {
        std::int32_t language;
        const wchar_t* title;
        const wchar_t* menu;
        const wchar_t* framework;
    };
    // The second case asks for 0x0C07 and gets the German texts. The third asks for 0x0411, for
    // which the tables have no match, and gets the same texts as 0x409.
    for (const Case& c : {Case{0x409, L"Start", L"0.Copy;1.Paste", L"Start-up failed"},
                          Case{0x0C07, L"Beginn", L"0.Kopieren", L"Start fehlgeschlagen"},
                          Case{0x0411, L"Start", L"0.Copy;1.Paste", L"Start-up failed"}})
    {
        const RCPtr<LControlFactory> factory = LoadedFactory(DataFolder, c.language);
        EXPECT_EQ(Text(factory->GetApplicationStringTable(), L"STARTUP_TITLE"), WString(c.title))
            << c.language;
        EXPECT_EQ(Text(factory->GetStringTable(L"Tessel Panel|mainControl"), L"CONTEXT_MENU"),
                  WString(c.menu));
        EXPECT_EQ(Text(factory->GetFrameworkStringTable(), L"STARTUP_ERROR"), WString(c.framework));
    }
    // GetLanguage tells what the last parse used, not what was asked for: the application text is
    // found in Chinese although the reported language is 9.
    const RCPtr<LControlFactory> chinese = LoadedFactory(L"::", 0x0C04);
    EXPECT_EQ(chinese->GetLanguage(), 9) << "the framework tables were read last, in English";
    EXPECT_EQ(Text(chinese->GetStringTable(L"Test.Panel|labelVersion"), L"TEXT"), WString(L"\u7248\u672c"));

    // A location that names nothing sets no language: the factory keeps the one of its last parse.
    const RCPtr<LControlFactory> kept = LoadedFactory(DataFolder, 0x0C07);
    const std::int32_t german = kept->GetLanguage();
    // Only the low byte is checked, so 0x0C07 and plain 0x07 would both pass; the exact value is
    // kept in a variable for the comparison after the next load.
    EXPECT_EQ(german & 0xFF, 0x07);
    // Missing string tables are not an error: the call returns 0 even when neither location
    // exists, unlike LoadSkins, which fails for a missing one.
    EXPECT_EQ(kept->LoadStringTables(L"::NOT_THERE", L"::NOT_THERE_EITHER", 0x409), 0);
    EXPECT_EQ(kept->GetLanguage(), german);

    // A table handed out does not see texts loaded later.
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    factory->LoadStringTables(L"::NOT_THERE", L"::FRAMEWORK_STRINGS", 0x409);
    // Fetched before the next parse on purpose. That parse adds LATE to the table with the ID
    // Framework, and the table held here must stay as it was.
    const RCPtr<LStringTable> early = factory->GetFrameworkStringTable();
    factory->ParseXML("<r><StringTable ID=\"Framework\"><String ID=\"LATE\"><Locale LCID=\"9\">x</Locale>"
                      "</String></StringTable></r>",
                      0);
    EXPECT_EQ(Text(early, L"LATE"), WString(L"<none>"));
}

TEST(ControlFactory, ParsesSmallDocuments)
{
    // The colorizer flag says whether a lookup of "c" must succeed; detail serves only as the
    // failure message.
    struct Case
    {
        const char* xml;
        bool colorizer;
        const char* detail;
    };
    // Each document parses with 0, even where its colorizer is dropped, so only a lookup reveals a
    // refused definition. The last two cases fall back to a solid colour, once for a missing
    // attribute and once for an unknown ColorType.
    for (const Case& c : {
             Case{"<Colorizer Name=\"c\" ColorType=\"SolidFill\" Color=\"0xFF000000\"/>", false,
                  "root skipped"},
             Case{"<r><Colorizer Name=\"c\" ColorType=\"SolidFill\"/></r>", false, "Color required"},
             Case{
                 "<r><Colorizer Name=\"c\" ColorType=\"LinearGradient\" Color=\"FF\" GradientEndColor=\"FF\" "
                 "GradientStartX=\"0\" GradientStartY=\"0\" GradientEndX=\"1\"/></r>",
                 true, "gradient without GradientEndY is solid"},
             Case{"<r><Unknown/><Colorizer Name=\"c\" ColorType=\"x\" Color=\"FF\" Extra=\"1\"/></r>", true,
                  "unknown names ignored"},
         })
    {
        const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
        // A length of 0 stands for text that ends at its terminator, as these literals do.
        EXPECT_EQ(factory->ParseXML(c.xml, 0), 0) << c.detail;
        EXPECT_EQ(static_cast<bool>(factory->FindColorizer(L"c")), c.colorizer) << c.detail;
        // Without this guard the cases that expect no colorizer would dereference a null pointer.
        if (c.colorizer)
        {
            EXPECT_EQ(factory->FindColorizer(L"c")->ColorType, ColorTypeSolid) << c.detail;
        }
    }

    // Elements out of their context are ignored.
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    EXPECT_EQ(
        factory->ParseXML("<r><ClientPart Name=\"p\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
                          "OffsetBottom=\"0\"/><TextProperties/><NonClientPart Name=\"p\"/>"
                          "<FontXLat Name=\"a\" XLat=\"b\"/><LookList Name=\"l\" NumLooks=\"-1\"/>"
                          "<Look Name=\"x\" Index=\"0\"/><Skin/><SubControl Class=\"A\" Name=\"n\"/>"
                          "</r>",
                          0),
        0);
    EXPECT_EQ(factory->GetSkinCount(), 0);
    WString name;
    float size = 0;
    std::int32_t style = 0;
    // Differs from the 1 returned for a loaded skin that has no font, so a caller can tell the two
    // situations apart.
    EXPECT_EQ(factory->GetSkinFont(name, size, style), VOSK_E_FAIL) << "no skin loaded";
    EXPECT_FALSE(factory->FindTopLevelDescriptor(L"n"));

    // A SubControl without Name stops the document and says why; malformed XML reports its line and text.
    EXPECT_EQ(factory->ParseXML("<r><Skin Name=\"s\"><SubControl Class=\"A\"/></Skin></r>", 0), VOSK_E_FAIL);
    // Find returns -1 when the text is absent. Only this part of the message is fixed, while the
    // malformed document below has its text compared in full.
    EXPECT_NE(factory->GetLastParseError().Find(L"Bad Subcontrol Element"), -1)
        << factory->GetLastParseError().ToUTF8().GetChars();
    EXPECT_EQ(factory->ParseXML("<r>\n<a>\n</b></r>", 0), VOSK_E_FAIL);
    EXPECT_EQ(factory->GetLastParseErrorLine(), 3);
    EXPECT_EQ(factory->GetLastParseError(), WString(L"mismatched tag"));
    EXPECT_EQ(factory->LoadSkins(L"::NOT_THERE"), VOSK_E_FAIL);
    EXPECT_EQ(factory->LoadSkins(DataFolder + WString(L"\\Missing.xml")), VOSK_E_FAIL);
}

// SubControls nest as deep as a design needs; a skin nested deeper is refused with a clear error instead of
// being made by a recursion that would exhaust the stack.
TEST(ControlFactory, RefusesSubControlsNestedBeyondTheLimit)
{
    // Builds one skin with depth SubControls inside each other. For 2 that is n0 holding n1,
    // followed by two closing tags and no line break anywhere.
    const auto nested = [](std::int32_t depth)
    {
        std::string xml = "<r><Skin Name=\"s\">";
        for (std::int32_t i = 0; i < depth; ++i)
            xml += "<SubControl Class=\"A\" Name=\"n" + std::to_string(i) + "\">";
        for (std::int32_t i = 0; i < depth; ++i)
            xml += "</SubControl>";
        return xml + "</Skin></r>";
    };
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    // The limit itself is still accepted and one level more is refused, which pins the boundary
    // from both sides. The temporary string lives until the call returns, so c_str() stays valid.
    EXPECT_EQ(factory->ParseXML(nested(LControlFactory::MaxSubControlDepth).c_str(), 0), 0);
    EXPECT_EQ(factory->ParseXML(nested(LControlFactory::MaxSubControlDepth + 1).c_str(), 0), VOSK_E_FAIL);
    EXPECT_NE(factory->GetLastParseError().Find(L"SubControls nested too deeply"), -1)
        << factory->GetLastParseError().ToUTF8().GetChars();
    EXPECT_EQ(factory->GetLastParseErrorLine(), 1);
    // Far past the limit the parse must still come back with an error, so the depth has to be
    // checked while reading and not after the tree is built.
    EXPECT_EQ(factory->ParseXML(nested(100000).c_str(), 0), VOSK_E_FAIL);
}

// The copy is shallow: it takes the new name and the given layout object but shares the
// sub-controls with its source, so a change to a shared child shows in both.
TEST(ControlFactory, CopiesDescriptorsForItems)
{
    const RCPtr<LControlFactory> factory = LoadedFactory(DataFolder);
    const RCPtr<LControlDescriptor> main = factory->FindTopLevelDescriptor(L"mainControl");
    const RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    const RCPtr<LControlDescriptor> copy = factory->CopyControlDescriptor(main, layout, L"item7");
    EXPECT_EQ(copy->Name, WString(L"item7"));
    EXPECT_EQ(copy->Layout.Get(), layout.Get());
    EXPECT_EQ(copy->SubControls.GetAt(0).Get(), main->SubControls.GetAt(0).Get());
    // The source must keep its own name, since other items can be copied from the same descriptor
    // later.
    EXPECT_EQ(main->Name, WString(L"mainControl"));
}

} // namespace
} // namespace Vosk
