/*
 * Drives text boxes inside a test window with a generated skin and checks what they hold, answer,
 * announce and draw. Most tests share a fixture that feeds keys, clicks and idle ticks through the
 * root window, or asks the control directly when its return value matters, while a listener writes
 * the first text box's notifications down as lines and can reject or replace a text being
 * validated. Expected positions rest on fixed metrics: text starts 4 pixels in and each character
 * is 7 wide. The last test opens a real window and reads pixels back.
 */
#include "controls/TextBox.h"

#include "app/Clipboard.h"
#include "app/OSWindow.h"
#include "controls/ControlParams.h"
#include "controls/SkinTestWindow.h"
#include "foundation/TaggableObject.h"
#include "render/GdiplusTestWindow.h"
#include "render/Look.h"
#include "render/Renderer.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;
using Lines = std::vector<std::string>;

// Casts each unit to char, which is enough for the ASCII texts used here, and stops at the first
// zero.
std::string Narrow(const WString& text)
{
    std::string out;
    for (const wchar_t* c = text.GetChars(); *c != 0; ++c)
    {
        out += static_cast<char>(*c);
    }
    return out;
}

// Solid colours for the text box's looks: each look fills the box with its own colour; the ones whose index
// is listed carry a label 4 pixels in from the left and 2 from the top, in black.
std::string Looks(const std::vector<std::pair<int, std::uint32_t>>& looks, bool labelled = true)
{
    std::string colorizers = R"(<Colorizer Name="ink" ColorType="SolidFill" Color="0xFF000000"/>)";
    std::string parts = R"(<Part Name="ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="ink"/>)";
    std::string descriptors;
    // Twelve slots cover indices 0 to 11, the highest look the text box asks for. Indices absent
    // from the argument get no entry, as in a skin that leaves looks out.
    std::string list = R"(<LookList Name="text" NumLooks="12">)";
    for (const auto& [index, color] : looks)
    {
        const std::string n = std::to_string(index);
        // "0x", eight digits and the terminator need 11 characters.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", color);
        colorizers += R"(<Colorizer Name="c)" + n + R"(" ColorType="SolidFill" Color=")" + hex + R"("/>)";
        parts += R"(<Part Name="p)" + n + R"(" Width="1" Height="1" ResizeType="Stretch" ColorizerName="c)" +
                 n + R"("/>)";
        descriptors += R"(<Look Name="l)" + n + R"("><ClientPart Name="p)" + n +
                       R"(" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>)";
        // Without these properties a look has no label box, which is how a test gets a text box
        // with an empty text area. With them, a box of 100 by 20 has its text area from 4 to 96
        // across and 2 to 18 down, 16 high.
        if (labelled)
        {
            descriptors +=
                R"(<TextProperties TextLeftRel="0" TextLeftAbs="4" TextRightRel="1" TextRightAbs="-4"
                TextHAlign="0" TextTopRel="0" TextTopAbs="2" TextBottomRel="1" TextBottomAbs="-2" TextVAlign="0"
                TextForegroundPart="ink"/>)";
        }
        descriptors += "</Look>";
        list += R"(<Look Name="l)" + n + R"(" Index=")" + n + R"("/>)";
    }
    return "<Colorizers>" + colorizers + "</Colorizers><Parts>" + parts + "</Parts><Looks>" + descriptors +
           "</Looks><LookLists>" + list + "</LookList></LookLists>";
}

constexpr std::uint32_t Light = 0xFFE0E0E0;
constexpr std::uint32_t Dark = 0xFF202040;

// Every look the text box knows, light ones and dark ones.
const std::vector<std::pair<int, std::uint32_t>> AllLooks = {
    {0, Light},      {1, 0xFFD0D0D0}, {2, 0xFFC0C0C0},  {3, Dark},        {4, 0xFF303050},
    {6, 0xFF808080}, {9, 0xFFB0B0B0}, {10, 0xFF0000FF}, {11, 0xFF0000C0},
};

// A text box 100 by 20 at (10, 10) (its text 4 pixels in, 7 pixels a character), a second one below it with
// a placeholder, and a focusable box.
std::string Skin(const std::string& looks = Looks(AllLooks))
{
    // All three controls use the one look list. The outer box fills the window's client area, so
    // positions in the skin are also window positions: a click at (15, 85) lands in the lowest
    // box.
    return "<r>" + looks + R"(<Skin Name="s">
      <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                  YSizeRel="1"><Skin Name="t">
        <SubControl Class="Framework.TextBox" Name="text" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100"
                    YSizeAbs="20"><Skin Name="x" LookList="text"/></SubControl>
        <SubControl Class="Framework.TextBox" Name="named" XPositionAbs="10" YPositionAbs="40" XSizeAbs="100"
                    YSizeAbs="20"><Skin Name="n" LookList="text"/></SubControl>
        <SubControl Class="Test.Box" Name="box" XPositionAbs="10" YPositionAbs="80" XSizeAbs="20" YSizeAbs="20">
          <Skin Name="b" LookList="text"/></SubControl>
      </Skin></SubControl></Skin></r>)";
}

// The first table gives the second text box the LABEL that must become its placeholder; the second
// table supplies the labels of the edit menu.
const char* const Strings = R"(<StringTables><StringTable ID="Test.Box|named">
    <String ID="LABEL"><Locale LCID="0x0009">Device name</Locale></String></StringTable>
  <StringTable ID="|app">
    <String ID="EDIT_CUT"><Locale LCID="0x0009">Cut</Locale></String>
    <String ID="EDIT_COPY"><Locale LCID="0x0009">Copy</Locale></String>
    <String ID="EDIT_PASTE"><Locale LCID="0x0009">Paste</Locale></String>
    <String ID="EDIT_DELETE"><Locale LCID="0x0009">Delete</Locale></String></StringTable></StringTables>)";

// Records the text box notifications as lines: "changing <text>", "change <text>", "validated <text>".
class TextLog : public LNotificationClient
{
public:
    static RCPtr<TextLog> Create() { return RCPtr<TextLog>(new TextLog()); }

    void Listen(const RCPtr<LControl>& control)
    {
        for (const wchar_t* name :
             {L"NID_TEXTBOX_VALIDATING", L"NID_TEXTBOX_TEXT_CHANGE", L"NID_TEXTBOX_VALIDATED"})
        {
            Register(ConstRCPtr<LNotificationDistributor>(control.Get()), name, 0);
        }
    }
    // The change notification carries the text box itself, the two validation ones carry the
    // validation parameters, so the ID must be checked before the cast. While validating, writing
    // to those parameters is the listener's answer: clearing the flag rejects, and a new string
    // replaces the text. A rejection takes precedence over a replacement.
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                         const RCPtr<LNotification>& notification) override
    {
        const WString id(notification->GetID());
        if (id.Equals(L"NID_TEXTBOX_TEXT_CHANGE"))
        {
            const RCPtr<LTextBox> box = RCPtr<LTextBox>::CastFrom(notification->GetParameter());
            lines.push_back("change " + Narrow(box->GetText()));
            return 0;
        }
        const RCPtr<LTextValidationParams> parameter =
            RCPtr<LTextValidationParams>::CastFrom(notification->GetParameter());
        if (id.Equals(L"NID_TEXTBOX_VALIDATED"))
        {
            lines.push_back("validated " + Narrow(parameter->validated));
            return 0;
        }
        lines.push_back("changing " + Narrow(parameter->validated));
        if (reject)
        {
            parameter->valid = 0;
        }
        else if (!replacement.empty())
        {
            parameter->validated = WString(replacement.c_str());
        }
        return 0;
    }
    // Hands the lines over and empties the log, so each check sees just what happened since the
    // previous one.
    Lines Take() { return std::exchange(lines, {}); }

    Lines lines;
    bool reject = false;
    std::wstring replacement;

protected:
    TextLog() = default;
};

class TextBoxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The class has to be known before the skin is opened, because opening creates the
        // controls that use it.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.osWindow.active = true;
        skin.Open(Skin(), L"top");
        text = skin.Find<LTextBox>(L"text");
        named = skin.Find<LTextBox>(L"named");
        box = skin.Find(L"box");
        ASSERT_TRUE(text && named && box);
        // The log follows the first text box alone, and from here on, so notifications sent while
        // the window was being built are not in it.
        log->Listen(text);
    }
    void TearDown() override { log->UnregisterAll(); }

    // A key going down (with KeyCode's modifier flags) or a typed character, through the window.
    void Key(std::uint8_t virtualKey, std::uint32_t modifiers = 0)
    {
        skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(virtualKey, true, 0, modifiers), 0));
    }
    void Type(const wchar_t* characters)
    {
        for (const wchar_t* c = characters; *c != 0; ++c)
        {
            // Sends character events without the key presses that would accompany them on a
            // keyboard.
            skin.window->OnKey(LKeyParam::Create(KeyCode::FromChar(static_cast<std::uint16_t>(*c), 0), 0));
        }
    }
    // The text box's own answer to a key.
    std::int32_t Answer(const RCPtr<LTextBox>& control, const KeyCode& key)
    {
        // Calls the control without going through the window, so its return value can be checked
        // and the focus plays no part.
        return control->OnKeyDown(LKeyParam::Create(key, 0));
    }
    void Click(std::int32_t x, std::int32_t y, bool doubleClick = false)
    {
        // The button state and pointer position are set before the press, and the button is
        // cleared before the release, so code that asks the window for them agrees with the event
        // it is handling. A double click is sent as one double-click press, with no single click
        // before it.
        skin.osWindow.buttons |= MouseButtonLeft;
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseButton(doubleClick ? LRootWindow::ButtonDoubleClick : LRootWindow::ButtonPress,
                                   MouseButtonLeft, 0, LongPoint{x, y}, 0);
        skin.osWindow.buttons &= ~MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }
    void Idle(double seconds)
    {
        // The clock is set first, as the tick compares it with the next blink time.
        skin.app->seconds = seconds;
        skin.window->OnIdle(true);
    }
    std::string Selection() const
    {
        // Written as start+length, caret and anchor: "4+1 caret 4 anchor 5" is one character
        // selected at 4, growing from 5.
        return std::to_string(text->GetSelectionStart()) + "+" + std::to_string(text->GetSelectionLength()) +
               " caret " + std::to_string(text->GetCaret()) + " anchor " + std::to_string(text->GetAnchor());
    }

    // Declared first and so destroyed last, after the references to its controls and the log.
    Testing::SkinTestWindow skin{Strings};
    RCPtr<LTextBox> text;
    RCPtr<LTextBox> named;
    RCPtr<LControl> box;
    RCPtr<TextLog> log = TextLog::Create();
};

TEST_F(TextBoxTest, WordStartsSkipBlanksBothWays)
{
    text->SetText(L"ab  cd");
    struct Case
    {
        std::int32_t caret;
        std::int32_t next;
        std::int32_t start;
    };
    // The words start at 0 and 4, and the length is 6. From the blank at 2 the next start is 6,
    // the end of the text, as the search passes both the blanks and "cd". Backwards, 4 is itself a
    // word's first character and so yields 0, while 5 and 6 yield 4.
    for (const Case& c :
         {Case{0, 4, 0}, Case{1, 4, 0}, Case{2, 6, 0}, Case{4, 6, 0}, Case{5, 6, 4}, Case{6, 6, 4}})
    {
        text->SetCaret(c.caret, true);
        EXPECT_EQ(text->FindNextWordStart(), c.next) << "caret " << c.caret;
        EXPECT_EQ(text->FindWordStart(), c.start) << "caret " << c.caret;
    }
}

TEST_F(TextBoxTest, TextChangesPlaceTheCaretAndAnnounceThemselves)
{
    EXPECT_EQ(text->SetText(L"hello"), 0);
    EXPECT_EQ(text->GetCaret(), 0);
    EXPECT_EQ(log->Take(), Lines{"change hello"});
    // Five characters of 7 pixels.
    EXPECT_EQ(text->GetClientExtent().x, 35) << "the extent of the text";

    text->SetCaret(3, false);
    text->SelectCharacters(1, 2);
    EXPECT_EQ(text->SetText(L"hello"), 1) << "the same text";
    EXPECT_TRUE(log->Take().empty());
    // An equal text is a complete no-op: caret, selection and anchor survive and nothing is
    // announced.
    EXPECT_EQ(Selection(), "1+2 caret 3 anchor 1");

    EXPECT_EQ(text->ReplaceText(L"help", false), 0);
    EXPECT_EQ(Selection(), "0+0 caret 3 anchor 0") << "the caret index kept inside the shorter text";
    // The caret stood at 3 and the new length is 2, so it is clamped.
    EXPECT_EQ(text->ReplaceText(L"hi", false), 0);
    EXPECT_EQ(text->GetCaret(), 2) << "a caret past the new end goes to the end";
    // The caret's rectangle begins one pixel left of the character boundary: margin 4, two
    // characters of 7, less 1, gives 17.
    EXPECT_EQ(text->GetCaretRect().x, 4 + 14 - 1);
    text->SetCaret(2, true);
    EXPECT_EQ(text->InsertCharacter(L'!'), 0);
    EXPECT_EQ(std::string(Narrow(text->GetText())), "hi!");
    EXPECT_EQ(text->ReplaceText(L"bye", true), 0);
    EXPECT_EQ(text->GetCaret(), 0);
    // The text has three characters, so 3 would still be a valid caret, behind the last one, and 4
    // is the first index refused.
    EXPECT_EQ(text->SetCaret(4, false), VOSK_E_INVALIDARG);
    EXPECT_EQ(text->SetCaret(-1, false), VOSK_E_INVALIDARG);
    EXPECT_EQ(text->GetCaret(), 0);
}

TEST_F(TextBoxTest, ValidatorsRejectOrReplaceTheText)
{
    text->SetText(L"48000");
    log->Take();
    log->reject = true;
    EXPECT_EQ(text->Validate()->valid, 0);
    EXPECT_EQ(log->Take(), Lines{"changing 48000"}) << "no validated after a rejection";
    EXPECT_EQ(Narrow(text->GetText()), "48000");

    log->reject = false;
    log->replacement = L"44100";
    EXPECT_EQ(text->Validate()->valid, 1);
    // The order matters to listeners: the validator sees the old text, the replacement is
    // announced as a change, and the closing notification carries the new text.
    EXPECT_EQ(log->Take(), (Lines{"changing 48000", "change 44100", "validated 44100"}));

    // The listener still offers 44100, but that now equals the text, so no change is announced
    // between the two validation lines.
    EXPECT_EQ(text->Validate()->valid, 1);
    EXPECT_EQ(log->Take(), (Lines{"changing 44100", "validated 44100"})) << "nothing to replace";
}

TEST_F(TextBoxTest, GeometryAndHitTestingFollowTheMeasuredCharacters)
{
    text->SetText(L"abcdef");
    const FloatRect c = text->GetCharacterRect(2);
    EXPECT_EQ(c.x, 4 + 14);
    EXPECT_EQ(c.y, 2);
    // One pixel less than the 7 pixel advance, leaving a gap before the next character.
    EXPECT_EQ(c.width, 6);
    EXPECT_EQ(c.height, 16);
    // The ends are given backwards and still yield characters 1 to 3: the left edge is 4 + 7 = 11
    // and the width 3 * 7 - 1 = 20.
    const FloatRect range = text->GetRangeRect(3, 1);
    EXPECT_EQ(range.x, 11);
    EXPECT_EQ(range.width, 20);
    EXPECT_EQ(text->GetRangeRect(0, 7).width, 0) << "outside the text";
    EXPECT_EQ(text->GetCharacterRect(7).width, 0);

    struct Case
    {
        std::int32_t x;
        std::int32_t index;
    };
    // The place changes about halfway through a character: x 6 is 2 pixels into the first one and
    // gives 0, x 7 is 3 pixels in and gives 1. Points left of the text give 0 and points beyond it
    // the length, 6.
    for (const Case& hit :
         {Case{0, 0}, Case{4, 0}, Case{6, 0}, Case{7, 1}, Case{11, 1}, Case{17, 2}, Case{45, 6}, Case{99, 6}})
    {
        EXPECT_EQ(text->HitTestCharacter(LongPoint{hit.x, 10}), hit.index) << "x " << hit.x;
    }
}

TEST_F(TextBoxTest, ASkinWithoutATextLookHasNoExtent)
{
    // A window of its own, because the fixture's skin gives every look a label.
    Testing::SkinTestWindow bare;
    bare.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    bare.Open(Skin(Looks({{0, Light}, {3, Dark}}, false)), L"top");
    const RCPtr<LTextBox> plain = bare.Find<LTextBox>(L"text");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->SetText(L"no label"), 0);
    // The text is taken even so; with no label box on look 0 there is nothing to measure it in,
    // and the extent stays 0.
    EXPECT_EQ(plain->GetClientExtent().x, 0);
    EXPECT_EQ(plain->GetClientExtent().y, 0);
    EXPECT_EQ(plain->HitTestCharacter(LongPoint{50, 10}), 0) << "the empty text area holds the first place";
}

TEST_F(TextBoxTest, ShiftArrowsGrowAndShrinkTheSelectionFromTheAnchor)
{
    text->SetText(L"abcdefg");
    // These keys go through the window, so the text box needs the focus to receive them.
    text->SetFocus(true);
    text->SetCaret(5, false);
    Key(VK_LEFT, KeyCode::FlagShift);
    EXPECT_EQ(Selection(), "4+1 caret 4 anchor 5");
    Key(VK_LEFT, KeyCode::FlagShift);
    Key(VK_LEFT, KeyCode::FlagShift);
    EXPECT_EQ(Selection(), "2+3 caret 2 anchor 5");
    // The caret is left of the anchor here, so moving right shrinks the selection from its left
    // end.
    Key(VK_RIGHT, KeyCode::FlagShift);
    EXPECT_EQ(Selection(), "3+2 caret 3 anchor 5");

    // The selection crosses the anchor: 3 to 5 becomes 5 to 7, and Shift+Home then turns it into 0
    // to 5. The anchor stays at 5 through both.
    Key(VK_END, KeyCode::FlagShift);
    EXPECT_EQ(Selection(), "5+2 caret 7 anchor 5");
    Key(VK_HOME, KeyCode::FlagShift);
    EXPECT_EQ(Selection(), "0+5 caret 0 anchor 5");
    Key(VK_LEFT);
    EXPECT_EQ(Selection(), "0+0 caret 0 anchor 0") << "Left at 0 clears and stays";
    // A text without blanks has no further word, so the next start is its end, 7.
    Key(VK_RIGHT, KeyCode::FlagCtrl | KeyCode::FlagShift);
    EXPECT_EQ(Selection(), "0+7 caret 7 anchor 0");
}

TEST_F(TextBoxTest, TypingAndPastingReplaceTheSelection)
{
    const ConstRCPtr<LClipboard> clipboard = skin.app->GetClipboard();
    ASSERT_TRUE(clipboard);
    text->SetText(L"sample rate");
    text->SetFocus(true);
    // Both ends are included, so 0 to 5 is the six characters of "sample".
    text->SelectCharacters(0, 5);
    Type(L"S");
    EXPECT_EQ(Narrow(text->GetText()), "S rate");
    EXPECT_EQ(Selection(), "0+0 caret 1 anchor 1");

    ASSERT_EQ(clipboard->SetText(ConstRCPtr<LRefCountedObject>(MakeStringTag(WString(L"ync")))), 0);
    // Selects "rate" in "S rate". The paste starts at 2 and is three long, so the caret ends at 5.
    text->SelectCharacters(2, 5);
    EXPECT_EQ(text->PerformEdit(LClipboard::EditPaste), 0);
    EXPECT_EQ(Narrow(text->GetText()), "S ync");
    EXPECT_EQ(text->GetCaret(), 5) << "after the pasted text";
    EXPECT_EQ(text->GetSelectionLength(), 0);
    // With no selection the paste takes the other path and inserts at the caret: 1 + 3 = 4.
    text->SetCaret(1, false);
    EXPECT_EQ(text->PerformEdit(LClipboard::EditPaste), 0);
    EXPECT_EQ(Narrow(text->GetText()), "Sync ync");
    EXPECT_EQ(text->GetCaret(), 4);
}

TEST_F(TextBoxTest, TheCharacterFilterDropsRefusedCharactersAndPassesTab)
{
    text->SetCharacterFilter(L"0123456789", true);
    text->SetText(L"12");
    text->SetCaret(2, false);
    log->Take();
    EXPECT_EQ(Answer(text, KeyCode::FromChar(L'x', 0)), 0) << "consumed";
    EXPECT_EQ(Answer(text, KeyCode::FromChar(L'3', 0)), 0);
    EXPECT_EQ(Answer(text, KeyCode::FromChar(9, 0)), 1) << "a tab goes on";
    EXPECT_EQ(Narrow(text->GetText()), "123");
    // A single change line shows that the refused x and the tab did not touch the text.
    EXPECT_EQ(log->Take(), Lines{"change 123"});

    // The same setter now names what is refused, so x, which the digit list dropped, gets in.
    text->SetCharacterFilter(L"-", false);
    EXPECT_EQ(Answer(text, KeyCode::FromChar(L'-', 0)), 0);
    EXPECT_EQ(Answer(text, KeyCode::FromChar(L'x', 0)), 0);
    EXPECT_EQ(Narrow(text->GetText()), "123x");
}

// The answers that tell the parent and the hot keys what the text box left them.
TEST_F(TextBoxTest, KeysLeftToTheParentAndKeysConsumed)
{
    text->SetText(L"abc");
    text->SetCaret(2, false);
    struct Case
    {
        const char* name;
        KeyCode key;
        std::int32_t answer;
    };
    // Plain A and Space answer 0 because their characters follow as separate events, which is also
    // why the text is still "abc" afterwards. With Ctrl or Alt they are left for shortcuts. Return
    // answers 1 here because the listener accepts the text.
    const Case cases[] = {
        {"Ctrl+A", KeyCode::FromKey('A', true, 0, KeyCode::FlagCtrl), 1},
        {"A", KeyCode::FromKey('A', true, 0, 0), 0},
        {"A up", KeyCode::FromKey('A', false, 0, 0), 0},
        {"Alt+5", KeyCode::FromKey('5', true, 0, KeyCode::FlagAlt), 1},
        {"Space", KeyCode::FromKey(VK_SPACE, true, 0, 0), 0},
        {"F5", KeyCode::FromKey(VK_F5, true, 0, 0), 1},
        {"Up", KeyCode::FromKey(VK_UP, true, 0, 0), 1},
        {"Down", KeyCode::FromKey(VK_DOWN, true, 0, 0), 1},
        {"Shift+Up", KeyCode::FromKey(VK_UP, true, 0, KeyCode::FlagShift), 1},
        {"Ctrl+Down", KeyCode::FromKey(VK_DOWN, true, 0, KeyCode::FlagCtrl), 1},
        {"Ctrl+Shift+Up", KeyCode::FromKey(VK_UP, true, 0, KeyCode::FlagCtrl | KeyCode::FlagShift), 1},
        {"Return", KeyCode::FromKey(VK_RETURN, true, 0, 0), 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Answer(text, c.key), c.answer) << c.name;
    }
    EXPECT_EQ(Narrow(text->GetText()), "abc");
    EXPECT_EQ(text->GetCaret(), 2) << "Up and Down move nothing";

    log->reject = true;
    EXPECT_EQ(Answer(text, KeyCode::FromKey(VK_RETURN, true, 0, 0)), 0) << "a rejected text keeps Return";
}

TEST_F(TextBoxTest, DeletionKeys)
{
    struct Case
    {
        const char* name;
        KeyCode key;
        const char* result;
        std::int32_t caret;
    };
    // The caret at 3 stands between c and d. Both backward keys remove c and pull the caret to 2;
    // the forward ones remove d, or d and e, and leave it at 3.
    const Case cases[] = {
        {"Backspace", KeyCode::FromKey(VK_BACK, true, 0, 0), "abde", 2},
        {"Shift+Delete deletes backwards", KeyCode::FromKey(VK_DELETE, true, 0, KeyCode::FlagShift), "abde",
         2},
        {"Delete", KeyCode::FromKey(VK_DELETE, true, 0, 0), "abce", 3},
        {"Ctrl+Delete", KeyCode::FromKey(VK_DELETE, true, 0, KeyCode::FlagCtrl), "abc", 3},
    };
    for (const Case& c : cases)
    {
        text->SetText(L"abcde");
        text->SetCaret(3, false);
        EXPECT_EQ(Answer(text, c.key), 0) << c.name;
        EXPECT_EQ(Narrow(text->GetText()), c.result) << c.name;
        EXPECT_EQ(text->GetCaret(), c.caret) << c.name;
    }
    text->SetText(L"abcde");
    // Selects "bcd". Ctrl+Delete removes just those and keeps e, although e follows the caret's
    // side of the text too.
    text->SelectCharacters(1, 3);
    EXPECT_EQ(Answer(text, KeyCode::FromKey(VK_DELETE, true, 0, KeyCode::FlagCtrl)), 0);
    EXPECT_EQ(Narrow(text->GetText()), "ae") << "a selection goes first";
    // Position 2 is the end of "ae": the key is still consumed, with nothing left to delete.
    text->SetCaret(2, false);
    EXPECT_EQ(Answer(text, KeyCode::FromKey(VK_DELETE, true, 0, 0)), 0);
    EXPECT_EQ(Narrow(text->GetText()), "ae") << "Delete at the end";
}

TEST_F(TextBoxTest, ThePlaceholderShowsWhileEmptyAndUnfocused)
{
    EXPECT_TRUE(named->GetText().IsEmpty()) << "LABEL is not content";
    EXPECT_EQ(Narrow(named->GetPlaceholderText()), "Device name");
    named->UpdateLooks();
    EXPECT_EQ(named->GetActiveLookIndex(), LTextBox::LookEmpty);
    EXPECT_EQ(named->GetLookWeight(LTextBox::LookPlaceholder), 1.0f);
    EXPECT_EQ(Narrow(named->GetLook(LTextBox::LookPlaceholder)->GetLabel()->GetText()), "Device name");

    // Gaining the focus takes the placeholder away although the text is still empty; moving it to
    // the box brings the empty look back. No explicit look update is needed for either, as focus
    // changes refresh the looks.
    named->SetFocus(true);
    EXPECT_EQ(named->GetActiveLookIndex(), LTextBox::LookFocused);
    EXPECT_EQ(named->GetLookWeight(LTextBox::LookPlaceholder), 0.0f);
    box->SetFocus(true);
    EXPECT_EQ(named->GetActiveLookIndex(), LTextBox::LookEmpty);
    named->SetText(L"Tessel");
    named->UpdateLooks();
    EXPECT_EQ(named->GetActiveLookIndex(), LTextBox::LookNormal);
    named->SetEnabled(false);
    EXPECT_EQ(named->GetActiveLookIndex(), LTextBox::LookDisabled);
}

TEST_F(TextBoxTest, TheSelectionIsHighlightedWhileFocused)
{
    text->SetText(L"abcdef");
    text->SetFocus(true);
    text->SelectCharacters(1, 2);
    EXPECT_EQ(text->GetActiveLookIndex(), LTextBox::LookFocused);
    EXPECT_EQ(text->GetLookWeight(LTextBox::LookSelection), 1.0f);
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    // The highlight is a region of the selection look. For characters 1 and 2 it runs from 4 + 7 =
    // 11 to 4 + 21 - 1 = 24, over the text area's height from 2 to 18.
    ASSERT_TRUE(text->GetLook(LTextBox::LookSelection)->GetRegion().GetBounds(left, top, right, bottom));
    EXPECT_EQ(left, 11);
    EXPECT_EQ(right, 24);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 18);
    text->ClearSelection();
    EXPECT_EQ(text->GetLookWeight(LTextBox::LookSelection), 0.0f);
}

TEST_F(TextBoxTest, ARejectedTextKeepsTheFocus)
{
    text->SetText(L"bad");
    text->SetFocus(true);
    log->reject = true;
    // The point lies inside the focusable box, so the click would move the focus there if the text
    // were accepted. Tab and a direct SetFocus then try the two other ways out.
    Click(15, 85);
    EXPECT_EQ(skin.window->GetFocusedControl().Get(), text.Get()) << "a click elsewhere";
    Key(VK_TAB);
    EXPECT_EQ(skin.window->GetFocusedControl().Get(), text.Get()) << "Tab";
    EXPECT_EQ(box->SetFocus(true), VOSK_E_FAIL);

    log->reject = false;
    // The very same click succeeds once the listener stops rejecting.
    Click(15, 85);
    EXPECT_EQ(Narrow(skin.window->GetFocusedControl()->GetName()), "box");
}

TEST_F(TextBoxTest, TheCaretBlinksFromTheFocusAndShowsAtOnceOnAClick)
{
    text->SetText(L"abcdef");
    box->SetFocus(true);
    EXPECT_FALSE(text->IsCaretVisible());
    // The focus is put on the second text box so that Shift+Tab brings it back to the first, at a
    // clock set to 1 second.
    named->SetFocus(true);
    Idle(1);
    Key(VK_TAB, KeyCode::FlagShift);
    ASSERT_EQ(skin.window->GetFocusedControl().Get(), text.Get());
    EXPECT_GT(text->GetIdleRequestCount(), 0);
    // The focus arrived at 1.0, so the toggles fall at 1.5 (shown), 2.0 (hidden), 2.3 (shown) and
    // 2.8 (hidden). The checks just before and on these times pin down both phase lengths.
    Idle(1.4);
    EXPECT_FALSE(text->IsCaretVisible()) << "hidden until the first toggle";
    Idle(1.5);
    EXPECT_TRUE(text->IsCaretVisible());
    Idle(1.9);
    EXPECT_TRUE(text->IsCaretVisible());
    Idle(2.0);
    EXPECT_FALSE(text->IsCaretVisible()) << "0.5 s shown";
    Idle(2.3);
    EXPECT_TRUE(text->IsCaretVisible()) << "0.3 s hidden";

    Idle(2.8);
    EXPECT_FALSE(text->IsCaretVisible());
    // The x is the box's 10, the margin of 4 and three characters of 7, the boundary before index
    // 3. The caret was in its hidden phase, so seeing it now is due to the click.
    Click(10 + 4 + 7 * 3, 20);
    EXPECT_EQ(text->GetCaret(), 3);
    EXPECT_TRUE(text->IsCaretVisible()) << "the click moved the caret";

    box->SetFocus(true);
    EXPECT_FALSE(text->IsCaretVisible());
    // The request made on gaining the focus has been given back.
    EXPECT_EQ(text->GetIdleRequestCount(), 0);
}

TEST_F(TextBoxTest, DoubleClicksSelectWords)
{
    text->SetText(L"ab  cd ef");
    // The click lands on index 1. The word starts at 0 and the next at 4, and the two blanks
    // between are trimmed, leaving 0 to 2.
    Click(10 + 4 + 7, 20, true);
    EXPECT_EQ(Selection(), "0+2 caret 2 anchor 0") << "the word without its blanks";
    Click(10 + 4 + 7 * 4, 20, true);
    EXPECT_EQ(Selection(), "0+2 caret 2 anchor 0") << "on a word's first character: the previous word";
    // Index 5 is inside "cd": its start is 4, the next word starts at 7, and trimming one blank
    // puts the end at 6.
    Click(10 + 4 + 7 * 5, 20, true);
    EXPECT_EQ(Selection(), "4+2 caret 6 anchor 4");
}

TEST_F(TextBoxTest, TheEditCommandsAndTheirStates)
{
    const ConstRCPtr<LClipboard> clipboard = skin.app->GetClipboard();
    text->SetText(L"abcdef");
    text->SetFocus(true);
    MenuItemState state;
    const RCPtr<LMenuDescriptor> menu = text->GetContextMenuRef();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->GetItemCount(), 4);
    Lines labels;
    for (std::int32_t i = 0; i < 4; ++i)
    {
        labels.push_back(Narrow(menu->GetItem(i)->Label) + " " + Narrow(menu->GetItem(i)->Command));
    }
    EXPECT_EQ(labels, (Lines{"Cut NID_EDIT_CUT_REQ", "Copy NID_EDIT_COPY_REQ", "Paste NID_EDIT_PASTE_REQ",
                             "Delete NID_EDIT_DELETE_REQ"}));

    // Also checks that the command is recognised, so a 0 from here means disabled and not unknown.
    const auto enabled = [&](const wchar_t* command)
    {
        MenuItemState item;
        EXPECT_EQ(text->QueryCommandState(menu, 0, WString(command), item), 0);
        return item.Enabled;
    };
    EXPECT_EQ(enabled(L"NID_EDIT_COPY_REQ"), 0);
    EXPECT_EQ(enabled(L"NID_EDIT_CUT_REQ"), 0);
    EXPECT_EQ(enabled(L"NID_EDIT_DELETE_REQ"), 0);
    EXPECT_EQ(text->QueryCommandState(menu, 0, WString(L"NID_OTHER"), state), 1);
    for (std::int32_t operation = 0; operation < 3; ++operation)
    {
        EXPECT_EQ(text->PerformEdit(operation), VOSK_E_FAIL) << "no selection, operation " << operation;
    }
    // An operation outside the known ones is refused whatever the selection or clipboard holds.
    EXPECT_EQ(text->PerformEdit(7), VOSK_E_FAIL);
    // Emptying the Windows clipboard needs it open, and closing it again lets the following calls
    // open it. Without this step, text left there by another test or program would enable Paste.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(enabled(L"NID_EDIT_PASTE_REQ"), 0);
    EXPECT_EQ(text->PerformEdit(LClipboard::EditPaste), VOSK_E_FAIL) << "nothing to paste";

    text->SelectCharacters(1, 2);
    EXPECT_EQ(enabled(L"NID_EDIT_COPY_REQ"), 1);
    EXPECT_EQ(enabled(L"NID_EDIT_CUT_REQ"), 1);
    EXPECT_EQ(enabled(L"NID_EDIT_DELETE_REQ"), 1);
    EXPECT_EQ(text->PerformEdit(LClipboard::EditCopy), 0);
    EXPECT_EQ(Narrow(clipboard->GetText()->ToString()), "bc");
    EXPECT_EQ(Narrow(text->GetText()), "abcdef");
    EXPECT_EQ(enabled(L"NID_EDIT_PASTE_REQ"), 1);

    // Selects "de", which the cut both removes and places on the clipboard, replacing the "bc"
    // copied before.
    text->SelectCharacters(3, 4);
    EXPECT_EQ(text->PerformEdit(LClipboard::EditCut), 0);
    EXPECT_EQ(Narrow(text->GetText()), "abcf");
    EXPECT_EQ(Narrow(clipboard->GetText()->ToString()), "de");
    // Equal ends select one character, here "a".
    text->SelectCharacters(0, 0);
    EXPECT_EQ(text->PerformEdit(LClipboard::EditDelete), 0);
    EXPECT_EQ(Narrow(text->GetText()), "bcf");
    EXPECT_EQ(Narrow(clipboard->GetText()->ToString()), "de") << "delete leaves the clipboard";
}

// The caret drawn through GDI+ in a headless window: white over a dark look, black over a light one.
TEST(TextBoxPixels, TheCaretContrastsWithTheLookUnderIt)
{
    tessel::core::VirtualTimeScope time;
    for (const bool dark : {true, false})
    {
        Testing::SkinTestWindow skin;
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        // Look 0 is light in both rounds and just the focused look varies. A white caret in the
        // first round thus shows that its colour follows the look on display, not the normal one.
        const std::uint32_t under = dark ? Dark : Light;
        skin.LoadSkin(Skin(Looks({{0, Light}, {3, under}})));
        auto* window = new OSWindow();
        ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 120,
                                     nullptr, nullptr));
        const HWND handle = window->m_hWnd;
        ASSERT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
        ASSERT_EQ(window->GetRootWindow()->CreateRootControl(L"top"), 0);
        const RCPtr<LControl> top = window->GetRootWindow()->GetRootControl();
        const RCPtr<LTextBox> text(dynamic_cast<LTextBox*>(top->FindChild(L"text").Get()));
        ASSERT_TRUE(text);
        // Puts the focused look on display and starts the caret; the window then runs until idle
        // before its pixels are read.
        text->SetFocus(true);
        tessel::um::RunUntilIdle();
        // The empty text's caret stands one pixel before the text area: x 10 + 4 - 1.
        const FloatRect caret = text->GetCaretRect();
        EXPECT_EQ(caret.x, 3);
        const std::uint32_t expected = dark ? 0xFFFFFFFF : 0xFF000000;
        // The caret's colour is compared with a tolerance, the look's colour beside it exactly.
        // Pixel 16 lies three to the right of the caret, and with no text there is nothing else
        // drawn over the look.
        EXPECT_TRUE(NearColor(tessel::um::ReadPixel(handle, 13, 20), expected, 80))
            << std::hex << tessel::um::ReadPixel(handle, 13, 20);
        EXPECT_EQ(tessel::um::ReadPixel(handle, 16, 20), under) << "beside the caret";
        ::DestroyWindow(handle);
        tessel::um::RunUntilIdle();
    }
}

} // namespace
} // namespace Vosk
