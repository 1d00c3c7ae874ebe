/*
 * Maps control class names to the functions that create them, as one compile-time table that is
 * handed out as a read-only view. Each row pairs a wide-character name with an instance of the
 * LControl::CreateFunction template, so adding a row also needs the include that declares its
 * class. A class may serve several names: LPanel stands behind ScrollChannel,
 * ComboSlider.DropDownPanel and Panel, and the three rows differ just in name and number. The
 * numbers are written out as literals, so they stay as they are when rows or includes move within
 * this source.
 */
#include "app/FrameworkControlClasses.h"

#include "controls/Button.h"
#include "controls/CheckedComboBox.h"
#include "controls/CheckedListBox.h"
#include "controls/CheckedListBoxItem.h"
#include "controls/ComboBox.h"
#include "controls/ComboMenu.h"
#include "controls/ComboSlider.h"
#include "controls/Control.h"
#include "controls/FileDropper.h"
#include "controls/Knob.h"
#include "controls/Label.h"
#include "controls/LevelMeter.h"
#include "controls/ListBox.h"
#include "controls/ListBoxItem.h"
#include "controls/MainMenu.h"
#include "controls/MenuListBoxItem.h"
#include "controls/MultiColumnListBox.h"
#include "controls/NumericUpDown.h"
#include "controls/Panel.h"
#include "controls/PopupMenu.h"
#include "controls/ProgressBar.h"
#include "controls/Scrollbar.h"
#include "controls/Slider.h"
#include "controls/Splitter.h"
#include "controls/StatusBar.h"
#include "controls/TabControl.h"
#include "controls/TextBox.h"
#include "controls/ToolTip.h"
#include "controls/TreeView.h"
#include "controls/TreeViewItem.h"

namespace Vosk
{
namespace
{

// The full table, in registration order: Button 94, OverlayButton 97 (list box item), ListBox 99,
// listboxNoScroll 100, ListBoxItem 101, CheckedListBox 102, CheckedListBoxItem 103, ListBoxWithIcons 104
// (checked list box), listbox2ColumnSortable 105 (multi-column list box), ScrollBar 106, ScrollChannel 107
// (panel), ComboBox 108, ComboTextBox 109 (combo box), CheckedComboBox 110, ComboBoxWithIcons 111 (checked
// combo box), ComboSlider 112, ComboSlider.DropDownPanel 113 (panel), Slider 114, Knob 115, TabControl 116,
// Label 117, TextBox 118, NumericUpDown 119, Panel 120, ToolTip 121, PopupMenu 122, MenuItem 123 (menu list
// box item), ComboMenu 124, MainMenu 125, FileDropper 126, StatusBar 127, SplitterH 128, SplitterV 129,
// LevelMeter 130, ProgressBar 131, TreeView 132, TreeViewItem 133.
constexpr FrameworkControlClass Classes[] = {
    {L"Framework.Button", &LControl::CreateFunction<LButton>, 94},
    {L"Framework.OverlayButton", &LControl::CreateFunction<LListBoxItem>, 97},
    {L"Framework.ListBox", &LControl::CreateFunction<LListBox>, 99},
    {L"Framework.listboxNoScroll", &LControl::CreateFunction<LListBox>, 100},
    {L"Framework.ListBoxItem", &LControl::CreateFunction<LListBoxItem>, 101},
    {L"Framework.CheckedListBox", &LControl::CreateFunction<LCheckedListBox>, 102},
    {L"Framework.CheckedListBoxItem", &LControl::CreateFunction<LCheckedListBoxItem>, 103},
    {L"Framework.ListBoxWithIcons", &LControl::CreateFunction<LCheckedListBox>, 104},
    {L"Framework.listbox2ColumnSortable", &LControl::CreateFunction<LMultiColumnListBox>, 105},
    {L"Framework.ScrollBar", &LControl::CreateFunction<LScrollbar>, 106},
    {L"Framework.ScrollChannel", &LControl::CreateFunction<LPanel>, 107},
    {L"Framework.ComboBox", &LControl::CreateFunction<LComboBox>, 108},
    {L"Framework.ComboTextBox", &LControl::CreateFunction<LComboBox>, 109},
    {L"Framework.CheckedComboBox", &LControl::CreateFunction<LCheckedComboBox>, 110},
    {L"Framework.ComboBoxWithIcons", &LControl::CreateFunction<LCheckedComboBox>, 111},
    {L"Framework.ComboSlider", &LControl::CreateFunction<LComboSlider>, 112},
    {L"Framework.ComboSlider.DropDownPanel", &LControl::CreateFunction<LPanel>, 113},
    {L"Framework.Slider", &LControl::CreateFunction<LSlider>, 114},
    {L"Framework.Knob", &LControl::CreateFunction<LKnob>, 115},
    {L"Framework.TabControl", &LControl::CreateFunction<LTabControl>, 116},
    {L"Framework.Label", &LControl::CreateFunction<LLabel>, 117},
    {L"Framework.TextBox", &LControl::CreateFunction<LTextBox>, 118},
    {L"Framework.NumericUpDown", &LControl::CreateFunction<LNumericUpDown>, 119},
    {L"Framework.Panel", &LControl::CreateFunction<LPanel>, 120},
    {L"Framework.ToolTip", &LControl::CreateFunction<LToolTip>, 121},
    {L"Framework.PopupMenu", &LControl::CreateFunction<LPopupMenu>, 122},
    {L"Framework.MenuItem", &LControl::CreateFunction<LMenuListBoxItem>, 123},
    {L"Framework.ComboMenu", &LControl::CreateFunction<LComboMenu>, 124},
    {L"Framework.MainMenu", &LControl::CreateFunction<LMainMenu>, 125},
    {L"Framework.FileDropper", &LControl::CreateFunction<LFileDropper>, 126},
    {L"Framework.StatusBar", &LControl::CreateFunction<LStatusBar>, 127},
    {L"Framework.SplitterH", &LControl::CreateFunction<LSplitterH>, 128},
    {L"Framework.SplitterV", &LControl::CreateFunction<LSplitterV>, 129},
    {L"Framework.LevelMeter", &LControl::CreateFunction<LLevelMeter>, 130},
    {L"Framework.ProgressBar", &LControl::CreateFunction<LProgressBar>, 131},
    {L"Framework.TreeView", &LControl::CreateFunction<LTreeView>, 132},
    {L"Framework.TreeViewItem", &LControl::CreateFunction<LTreeViewItem>, 133},
};

} // namespace

// The rows come out in table order, which is the order of registration, so a new row's position
// matters as well as its content. The third field is not an index: the numbers rise through the
// table but skip 95, 96 and 98. Framework.Button is at index 0 with 94, Framework.OverlayButton at
// index 1 with 97, and Framework.ListBox at index 2 with 99. From there on the number is the index
// plus 97, up to Framework.TreeViewItem at index 36 with 133.
std::span<const FrameworkControlClass> GetFrameworkControlClasses()
{
    // The array converts to a span that takes its length from the array type, here 37 rows, so no
    // separate count or end marker has to be kept in step. Nothing is copied. The array has static
    // storage, so the view and the name pointers in it stay valid for the whole run.
    return Classes;
}

} // namespace Vosk
