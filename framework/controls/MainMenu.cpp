/*
 * Keeps the bar's combo menus in two runs, the skin's first and the run-time ones after them,
 * split at m_skinMenuCount. InsertMenu counts its index from that split, GetMenuName and FindMenu
 * from the front. Initialize settles the template and the split, then turns the string table's
 * labels into menus. An insertion passes from InsertMenu through InsertMenuBefore to AddMenu,
 * which makes a control at the end; contents then shift right to open the place. ApplyDescriptor
 * saves the run-time menus, changes the skin and adds them again.
 */
#include "controls/MainMenu.h"

#include "app/ControlFactory.h"
#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "app/SkinDescriptors.h"
#include "app/StringTable.h"
#include "controls/ComboMenu.h"
#include "controls/ControlParams.h"
#include "controls/PopupMenu.h"

#include <tuple>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

const wchar_t* const TemplateName = L"templateMenu";
// Labels are numbered by string IDs that may come from files: numbers outside these are skipped.
constexpr std::int64_t MaxLabelNumber = 65535;

// Null without an application instance, which AddMenu answers with VOSK_E_FAIL. The cast is there
// because AddMenu works on the factory through a non-const pointer.
LControlFactory* Factory()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? const_cast<LControlFactory*>(application->GetControlFactory().Get())
                                  : nullptr;
}

// The label number of an ID's rest: decimal digits only, at most MaxLabelNumber; -1 otherwise.
std::int64_t LabelNumber(const WString& digits)
{
    // An ID that is just the prefix leaves nothing here; without this test it would fall through
    // the loop and count as label 0.
    if (digits.IsEmpty())
    {
        return -1;
    }
    std::int64_t number = 0;
    for (std::int32_t i = 0; i < digits.GetLength(); ++i)
    {
        const wchar_t unit = digits.GetChars()[i];
        if (unit < L'0' || unit > L'9')
        {
            return -1;
        }
        number = number * 10 + (unit - L'0');
        // Tested after each digit, so the value stays within 65535 * 10 + 9 = 655359 however long
        // the text is. "70000" runs 7, 70, 700, 7000, 70000 and is refused; "007" gives 7.
        if (number > MaxLabelNumber)
        {
            return -1;
        }
    }
    return number;
}

} // namespace

LMainMenu::LMainMenu(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

LMainMenu::~LMainMenu() = default;

VOSKRESULT LMainMenu::ReleaseInternalReferences()
{
    // Both are counted references, the first to a control outside the bar's own menus. Dropping
    // them here ends the bar's hold without waiting for its destructor.
    m_savedFocus = RCPtr<LControl>();
    m_menuTemplate = RCPtr<LControlDescriptor>();
    return LControl::ReleaseInternalReferences();
}

// Builds a new list of counted references at each call. A caller may add, rename or destroy
// children while walking it, but must ask again to see a menu added since, as InsertMenuBefore
// does after AddMenu.
std::vector<RCPtr<LComboMenu>> LMainMenu::GetMenus() const
{
    std::vector<RCPtr<LComboMenu>> menus;
    const ChildControlList& children = GetChildren();
    for (std::int32_t i = 0; i < children.GetCount(); ++i)
    {
        // Insertion order is what keeps run-time menus behind the skin's; another order would
        // break the split at m_skinMenuCount. Children of other classes fail the cast and take up
        // no index.
        if (const RCPtr<LComboMenu> menu{dynamic_cast<LComboMenu*>(
                children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder).Get())})
        {
            menus.push_back(menu);
        }
    }
    return menus;
}

// Right as long as m_skinMenuCount is set before the first run-time menu is added; Initialize and
// ApplyDescriptor both keep to that.
std::int32_t LMainMenu::GetRuntimeMenuCount() const
{
    return static_cast<std::int32_t>(GetMenus().size()) - m_skinMenuCount;
}

StringT<wchar_t, char> LMainMenu::GetMenuName(std::int32_t index) const
{
    const RCPtr<LComboMenu> menu = GetMenuControlAt(index);
    return menu ? menu->GetName() : WString();
}

std::int32_t LMainMenu::FindMenu(const StringT<wchar_t, char>& name) const
{
    const std::vector<RCPtr<LComboMenu>> menus = GetMenus();
    for (std::size_t i = 0; i < menus.size(); ++i)
    {
        if (menus[i]->GetName() == name)
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

RCPtr<LComboMenu> LMainMenu::GetMenuControlAt(std::int32_t index) const
{
    const std::vector<RCPtr<LComboMenu>> menus = GetMenus();
    return index >= 0 && static_cast<std::size_t>(index) < menus.size()
               ? menus[static_cast<std::size_t>(index)]
               : RCPtr<LComboMenu>();
}

std::int32_t LMainMenu::GetMenuControlCount() const
{
    return static_cast<std::int32_t>(GetMenus().size());
}

void LMainMenu::AdoptMenu(LComboMenu& menu)
{
    menu.SetFocusScope(true);
    if (const RCPtr<LPopupMenu> popup = menu.GetPopupMenu())
    {
        popup->SetCommandUpdater(GetMenuHandlerRef());
        // Without a root window yet the popup gets no owner here; OnAttachedToRoot sets it later.
        if (const RCPtr<LRootWindow>& window = GetRootWindowRef())
        {
            popup->SetOwner(ConstRCPtr<LNotificationQueue>(window.Get()));
        }
    }
}

std::int32_t LMainMenu::AddMenu(const StringT<wchar_t, char>& name)
{
    // The layout below refers to the left neighbour by name and FindMenu stops at the first match,
    // so a name may stand for one child only.
    if (FindChild(name))
    {
        return VOSK_E_INVALIDARG;
    }
    LControlFactory* factory = Factory();
    if (!m_menuTemplate || !m_menuTemplate->Layout || factory == nullptr)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LControl> self(this);
    // A clone, because the position is rewritten for this menu alone; changing the template's own
    // layout would pass one menu's neighbour on to the next.
    const RCPtr<LLayoutDescriptor> layout = m_menuTemplate->Layout->Clone();
    const std::vector<RCPtr<LComboMenu>> menus = GetMenus();
    // With a "templateMenu" in the skin the first run-time menu stays where the template's layout
    // puts it. Later ones are tied to the last menu, and so is the first when the template is a
    // menu still standing in the bar.
    const bool templatePlaced = m_hasTemplate && GetRuntimeMenuCount() == 0;
    if (!templatePlaced && !menus.empty())
    {
        // Right of the last menu.
        layout->XPositionToControl = PositionReferenceControl;
        layout->XPositionControlName = menus.back()->GetName();
        layout->XPlacementAnchor = 0;
        // One full width of the neighbour and no fixed offset: next to a menu at x 0 that is 50
        // wide, the new one starts at 1.0 * 50 + 0 = 50.
        layout->XPositionRel = 1.0f;
        layout->XPositionAbs = 0;
    }
    const RCPtr<LControl> control = factory->CreateControl(
        factory->CopyControlDescriptor(m_menuTemplate->Clone(name), layout, name), self);
    const RCPtr<LComboMenu> menu(dynamic_cast<LComboMenu*>(control.Get()));
    if (!menu)
    {
        // The control was made with the bar as its parent, so one of another class is destroyed
        // rather than left among the children.
        if (control)
        {
            control->Destroy();
        }
        return VOSK_E_FAIL;
    }
    AdoptMenu(*menu);
    return 0;
}

std::int32_t LMainMenu::InsertMenu(std::int32_t index, const StringT<wchar_t, char>& name,
                                   const StringT<wchar_t, char>& label, const RCPtr<LMenuDescriptor>& menu)
{
    const std::int32_t count = GetRuntimeMenuCount();
    if (index < 0 || index > count)
    {
        return VOSK_E_INVALIDARG;
    }
    // The index becomes the name of the menu now in that place. With one skin menu and run-time
    // menus File and Edit, index 1 reads the name at 1 + 1, Edit; index 2 equals the count and
    // gives the empty name, meaning the end.
    return InsertMenuBefore(index < count ? GetMenuName(m_skinMenuCount + index) : WString(), name, label,
                            menu);
}

std::int32_t LMainMenu::InsertMenuBefore(const StringT<wchar_t, char>& before,
                                         const StringT<wchar_t, char>& name,
                                         const StringT<wchar_t, char>& label,
                                         const RCPtr<LMenuDescriptor>& menu)
{
    // Read before AddMenu, so it is the index the new control will get.
    std::int32_t position = GetMenuControlCount();
    if (!before.IsEmpty())
    {
        const std::int32_t found = FindMenu(before);
        // One test for two cases: -1 when no menu has the name, and a skin menu, before which
        // nothing may be inserted. It comes before AddMenu, so a refusal leaves the bar as it was.
        if (found < m_skinMenuCount)
        {
            return VOSK_E_INVALIDARG;
        }
        position = found;
    }
    const RCPtr<LControl> self(this);
    if (const std::int32_t added = AddMenu(name); added < 0)
    {
        return added;
    }
    const std::vector<RCPtr<LComboMenu>> menus = GetMenus();
    // Each menu from the end takes over its left neighbour's menu, text and name; the neighbour steps aside
    // under its name followed by "_" first, so that no two names clash.
    for (std::size_t j = menus.size() - 1; j > static_cast<std::size_t>(position); --j)
    {
        // With File and Edit in the bar and View inserted at 0, the new control is the third. It
        // becomes Edit, the second becomes File, and the first, left as "File_", turns into View
        // after the loop.
        const RCPtr<LComboMenu>& to = menus[j];
        const RCPtr<LComboMenu>& from = menus[j - 1];
        const RCPtr<LPopupMenu> target = to->GetPopupMenu();
        const RCPtr<LPopupMenu> source = from->GetPopupMenu();
        if (target && source && source->GetMenu())
        {
            target->SetMenu(source->GetMenu());
        }
        to->SetText(from->GetText());
        const WString taken = from->GetName();
        GetChildren().Rename(RCPtr<LControl>(from.Get()), taken + WString(L"_"));
        GetChildren().Rename(RCPtr<LControl>(to.Get()), taken);
    }
    const RCPtr<LComboMenu>& inserted = menus[static_cast<std::size_t>(position)];
    inserted->SetText(label);
    if (const RCPtr<LPopupMenu> popup = inserted->GetPopupMenu(); popup && menu)
    {
        popup->SetMenu(menu);
    }
    // AddMenu gave this name to the last control. If anything moved, the loop's first pass has
    // already renamed that control, so the name is free again; at the end no pass ran and the
    // control already has it.
    GetChildren().Rename(RCPtr<LControl>(inserted.Get()), name);
    return position - m_skinMenuCount;
}

RCPtr<LControl> LMainMenu::GetCommandTarget()
{
    if (m_savedFocus && m_savedFocus->IsCommandTarget())
    {
        return m_savedFocus;
    }
    return GetParent() ? GetParent()->GetCommandTarget() : RCPtr<LControl>();
}

void LMainMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    LControl::OnConditionsChanged(parameter);
    // Acts on the step into the bar alone. While the focus moves between the bar's menus the bit
    // is set before and after, and saving then would replace the outside control with one of the
    // bar's own.
    if (parameter && (parameter->current & ConditionContainsFocus) != 0 &&
        (parameter->previous & ConditionContainsFocus) == 0)
    {
        if (const RCPtr<LRootWindow>& window = GetRootWindowRef())
        {
            m_savedFocus = window->GetPreviouslyFocusedControl();
        }
    }
}

void LMainMenu::OnAttachedToRoot()
{
    // Covers menus adopted while the bar had no root window, whose popups still lack an owner.
    const std::vector<RCPtr<LComboMenu>> menus = GetMenus();
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    for (auto it = menus.rbegin(); window && it != menus.rend(); ++it)
    {
        if (const RCPtr<LPopupMenu> popup = (*it)->GetPopupMenu())
        {
            popup->SetOwner(ConstRCPtr<LNotificationQueue>(window.Get()));
        }
    }
    LControl::OnAttachedToRoot();
}

std::int32_t LMainMenu::QueryCommandState(const RCPtr<LMenuDescriptor>& /*menu*/, std::int32_t /*index*/,
                                          const StringT<wchar_t, char>& /*command*/, MenuItemState& /*state*/)
{
    return 1;
}

std::int32_t LMainMenu::AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    if (!child)
    {
        // A call without a control brings a descriptor alone: "templateMenu" is remembered, others
        // are passed over, and neither reaches the base class.
        if (descriptor && descriptor->Name == WString(TemplateName))
        {
            m_menuTemplate = descriptor;
        }
        return 0;
    }
    const std::int32_t result = LControl::AddChild(child, descriptor);
    // Later combo menus find the template set and leave it. Initialize still replaces this choice
    // when it meets a "templateMenu".
    if (!m_menuTemplate && dynamic_cast<LComboMenu*>(child.Get()) != nullptr)
    {
        m_menuTemplate = descriptor ? descriptor : child->GetDescriptor();
    }
    return result;
}

std::int32_t LMainMenu::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    // Before creation there are no run-time menus to save, and Initialize does the counting.
    if (!IsCreated())
    {
        return LControl::ApplyDescriptor(descriptor);
    }
    const RCPtr<LControl> self(this);
    // Cleared before the base class applies the new skin; otherwise AddChild would keep the old
    // skin's template.
    m_menuTemplate = RCPtr<LControlDescriptor>();
    std::vector<std::tuple<RCPtr<LMenuDescriptor>, WString, WString>> runtime;
    const std::vector<RCPtr<LComboMenu>> menus = GetMenus();
    for (std::size_t i = static_cast<std::size_t>(m_skinMenuCount); i < menus.size(); ++i)
    {
        const RCPtr<LPopupMenu> popup = menus[i]->GetPopupMenu();
        runtime.emplace_back(popup ? popup->GetMenu() : RCPtr<LMenuDescriptor>(), menus[i]->GetText(),
                             menus[i]->GetName());
    }
    const std::int32_t result = LControl::ApplyDescriptor(descriptor);
    // The new skin's template: its "templateMenu", else its first combo menu that is still here.
    for (std::int32_t i = 0; descriptor && i < descriptor->SubControls.GetCount(); ++i)
    {
        const RCPtr<LControlDescriptor> sub = descriptor->SubControls.GetAt(i);
        if (sub && sub->Name == WString(TemplateName))
        {
            m_menuTemplate = sub;
        }
    }
    const std::vector<RCPtr<LComboMenu>> kept = GetMenus();
    if (!m_menuTemplate && !kept.empty())
    {
        m_menuTemplate = kept.front()->GetDescriptor();
    }
    // Must precede the AddMenu calls below: the run-time count is then 0, so the first menu to
    // return can take the template's own place.
    m_skinMenuCount = static_cast<std::int32_t>(kept.size());
    for (const auto& [menu, text, name] : runtime)
    {
        // A name that the new skin uses for a child of its own is refused; that menu is dropped
        // and the others still return.
        if (AddMenu(name) < 0)
        {
            continue;
        }
        // AddMenu appends, so the new menu is the last one.
        const RCPtr<LComboMenu> added = GetMenuControlAt(GetMenuControlCount() - 1);
        added->SetText(text);
        if (const RCPtr<LPopupMenu> popup = added->GetPopupMenu(); popup && menu)
        {
            popup->SetMenu(menu);
        }
    }
    return result;
}

void LMainMenu::AddMenusFromStringTable()
{
    const RCPtr<LStringTable> table = GetStringTable();
    if (!table)
    {
        return;
    }
    const WString prefix(L"MENU_LABEL.");
    Array<LStringTable::Entry> pairs;
    table->GetStringsWithPrefix(prefix, pairs);
    std::vector<WString> labels;
    for (std::int32_t i = 0; i < pairs.GetCount(); ++i)
    {
        const LStringTable::Entry& entry = pairs.GetData()[i];
        const std::int64_t number = LabelNumber(entry.first.Mid(prefix.GetLength()));
        if (number < 0)
        {
            continue;
        }
        // The list reaches up to the highest number in whatever order the entries come. Numbers
        // left out stay as empty labels and still count; MaxLabelNumber limits the list to 65536
        // places.
        if (static_cast<std::size_t>(number) >= labels.size())
        {
            labels.resize(static_cast<std::size_t>(number) + 1);
        }
        labels[static_cast<std::size_t>(number)] = entry.second;
    }
    RCPtrArray<LMenuDescriptor> menus;
    BuildMenuFromParam(menus);
    // All or nothing: labels 0 and 2 make three places and so need three menus.
    if (labels.empty() || static_cast<std::size_t>(menus.GetCount()) != labels.size())
    {
        return;
    }
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        // The label serves as the control's name too, so labels must differ from each other and
        // from the names of the bar's other children.
        InsertMenu(static_cast<std::int32_t>(i), labels[i], labels[i],
                   menus.GetAt(static_cast<std::int32_t>(i)));
    }
}

std::int32_t LMainMenu::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    SetNotFocusable(true);
    const std::vector<RCPtr<LComboMenu>> menus = GetMenus();
    for (auto it = menus.rbegin(); it != menus.rend(); ++it)
    {
        LComboMenu& menu = **it;
        // The template is a pattern, not a menu of the bar: its descriptor is kept and its control
        // destroyed, uncounted. The list being walked still holds a reference, so the control
        // outlives Destroy.
        if (menu.GetName() == WString(TemplateName))
        {
            m_menuTemplate = menu.GetDescriptor();
            menu.Destroy();
            m_hasTemplate = true;
            continue;
        }
        AdoptMenu(menu);
        ++m_skinMenuCount;
        if (!m_menuTemplate)
        {
            m_menuTemplate = menu.GetDescriptor();
        }
    }
    // Comes last because it needs the template and the final m_skinMenuCount.
    AddMenusFromStringTable();
    return result;
}

} // namespace Vosk
