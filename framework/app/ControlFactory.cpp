/*
 * Turns names into controls by way of the current skin: a top-level name leads to a descriptor,
 * the descriptor's class to a registered create function, and that function builds the control.
 * Classes have to be registered before a control of that class is first created, and skins loaded
 * before top-level names can be found. A name missing from the skin or from the loaded tables
 * gives null, whereas an unregistered class throws.
 */
#include "app/ControlFactory.h"

#include "app/RootWindow.h"
#include "controls/Control.h"
#include "foundation/Exception.h"

namespace Vosk
{

LControlFactory::LControlFactory(const WString& applicationName) : m_applicationName(applicationName) {}

std::int32_t LControlFactory::RegisterControlClass(const WString& className,
                                                   ControlCreateFunction createFunction)
{
    // insert does not overwrite an existing entry, which is what keeps the first registration; a
    // later one is ignored and still answers 0.
    m_controlClasses.insert({className, createFunction});
    return 0;
}

std::int32_t LControlFactory::GetControlCreateFunction(const WString& className,
                                                       ControlCreateFunction& createFunction) const
{
    const auto it = m_controlClasses.find(className);
    if (it == m_controlClasses.end())
    {
        // The output is untouched when this throws. A descriptor passed in by CreateControl thus
        // keeps its null function, and a later attempt looks the class up again.
        throw MakeException<std::runtime_error>(
            RaiseSite{"Vosk::LControlFactory::GetControlCreateFunction", "ControlBase\\ControlFactory", 51});
    }
    createFunction = it->second;
    return 0;
}

RCPtr<LControl> LControlFactory::CreateControl(const RCPtr<LControlDescriptor>& descriptor,
                                               const RCPtr<LControl>& parent)
{
    RCPtr<LControl> control;
    if (!descriptor)
    {
        return control;
    }
    if (descriptor->CreateFunction == nullptr)
    {
        // The function is written straight into the descriptor, so later controls from the same
        // descriptor skip the lookup.
        GetControlCreateFunction(descriptor->Class, descriptor->CreateFunction);
    }
    // Still possible after a successful lookup, since a class can be registered with a null
    // function.
    if (descriptor->CreateFunction == nullptr)
    {
        return control;
    }
    return descriptor->CreateFunction(control, parent, descriptor);
}

RCPtr<LControl> LControlFactory::CreateTopLevelControl(const WString& name,
                                                       const RCPtr<LRootWindow>& rootWindow)
{
    const RCPtr<LControlDescriptor> descriptor = FindTopLevelDescriptor(name);
    if (!descriptor)
    {
        return RCPtr<LControl>();
    }
    // A top control is always created visible; the skin's layout is shared, so the descriptor gets a copy.
    if (!descriptor->Layout || !descriptor->Layout->IsVisible)
    {
        // Reached when the layout is missing or hidden; a layout that is already visible is used
        // as it is, without a copy.
        RCPtr<LLayoutDescriptor> layout =
            descriptor->Layout ? descriptor->Layout->Clone() : LLayoutDescriptor::Create();
        layout->IsVisible = true;
        // This changes the skin's own descriptor, so the next control created from it finds a
        // visible layout and makes no further copy.
        descriptor->SetLayout(layout);
    }
    RCPtr<LControl> control = CreateControl(descriptor, RCPtr<LControl>());
    if (control)
    {
        // The root window is attached after the create function has returned, so that function
        // cannot count on having it.
        control->SetRootWindow(rootWindow);
    }
    return control;
}

std::int32_t LControlFactory::ReapplyDescriptor(const RCPtr<LControl>& control)
{
    if (!control)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LControlDescriptor> descriptor = FindTopLevelDescriptor(control->GetName());
    // Unlike CreateTopLevelControl, this applies the descriptor as it stands and does not force
    // the layout visible.
    return descriptor ? control->ApplyDescriptor(descriptor) : VOSK_E_FAIL;
}

RCPtr<LControlDescriptor> LControlFactory::FindTopLevelDescriptor(const WString& name) const
{
    // The index starts at 0 even while the list is empty, so this range check is also what detects
    // that no skin is loaded.
    if (m_currentSkinIndex < 0 || m_currentSkinIndex >= m_skins.GetCount())
    {
        return RCPtr<LControlDescriptor>();
    }
    const RCPtrArray<LControlDescriptor>& topLevel = m_skins.GetAt(m_currentSkinIndex)->SubControls;
    // Searching from the end makes the last of equal names win: among "Main", "Side", "Main" it
    // returns the one at index 2.
    for (std::int32_t i = topLevel.GetCount() - 1; i >= 0; --i)
    {
        RCPtr<LControlDescriptor> descriptor = topLevel.GetAt(i);
        if (descriptor && descriptor->Name == name)
        {
            return descriptor;
        }
    }
    return RCPtr<LControlDescriptor>();
}

RCPtr<LControlDescriptor> LControlFactory::CopyControlDescriptor(const RCPtr<LControlDescriptor>& descriptor,
                                                                 const RCPtr<LLayoutDescriptor>& layout,
                                                                 const WString& name)
{
    if (!descriptor)
    {
        return RCPtr<LControlDescriptor>();
    }
    RCPtr<LControlDescriptor> copy = descriptor->Clone(WString());
    copy->Name = name;
    copy->SetLayout(layout);
    return copy;
}

std::int32_t LControlFactory::GetSkinFont(WString& name, float& size, std::int32_t& style) const
{
    if (m_currentSkinIndex < 0 || m_currentSkinIndex >= m_skins.GetCount())
    {
        return VOSK_E_FAIL;
    }
    const ConstRCPtr<LSkinDescriptor>& skin = m_skins.GetAt(m_currentSkinIndex)->Skin;
    if (!skin)
    {
        return 1;
    }
    // Each output is written only if the skin sets that attribute. With no face, size 9 and style
    // -1, only size changes, to 9, and the result is 0.
    std::int32_t result = 1;
    if (!skin->FontName.IsEmpty())
    {
        name = skin->FontName;
        result = 0;
    }
    // A size below 1 counts as not given.
    if (skin->FontSize >= 1.0f)
    {
        size = skin->FontSize;
        result = 0;
    }
    // The unset mark is -1, so a style of 0 is a real value and is written.
    if (skin->FontStyle != -1)
    {
        style = skin->FontStyle;
        return 0;
    }
    return result;
}

RCPtr<LStringTable> LControlFactory::GetStringTable(const WString& id) const
{
    const auto it = m_stringTables.find(id);
    return it == m_stringTables.end() ? RCPtr<LStringTable>() : LStringTable::Create(it->second);
}

RCPtr<LStringTable> LControlFactory::FindStringTable(const RCPtr<LControl>& parent, const WString& name) const
{
    // With the application name "Demo", the top control "Main" has the ID "Demo|Main"; a control
    // "Ok" under a parent of class "Panel" has "Panel|Ok". A parent without a descriptor gives
    // "|Ok".
    WString id = m_applicationName;
    if (parent)
    {
        id = parent->GetDescriptor() ? parent->GetDescriptor()->Class : WString();
    }
    return GetStringTable(id + WString(L"|") + name);
}

RCPtr<LStringTable> LControlFactory::GetFrameworkStringTable() const
{
    return GetStringTable(WString(L"Framework"));
}

RCPtr<LStringTable> LControlFactory::GetApplicationStringTable() const
{
    return GetStringTable(WString(L"|") + m_applicationName);
}

RCPtr<LControlDescriptor> LControlFactory::GetSkin(std::int32_t index) const
{
    return index >= 0 && index < m_skins.GetCount() ? m_skins.GetAt(index) : RCPtr<LControlDescriptor>();
}

std::int32_t LControlFactory::SetCurrentSkinIndex(std::int32_t index)
{
    // A rejected index leaves the current skin selected. A valid one is merely stored: controls
    // already built are not touched here, and ReapplyDescriptor is the way to update one.
    if (index < 0 || index >= m_skins.GetCount())
    {
        return VOSK_E_INVALIDARG;
    }
    m_currentSkinIndex = index;
    return 0;
}

// This and the three lookups below use find, because operator[] would add an empty entry for an
// unknown name and could not be used in a const method.
ConstRCPtr<LColorizer> LControlFactory::FindColorizer(const WString& name) const
{
    const auto it = m_colorizers.find(name);
    return it == m_colorizers.end() ? ConstRCPtr<LColorizer>() : it->second;
}

ConstRCPtr<LVisualPartDescriptor> LControlFactory::FindPart(const WString& name) const
{
    const auto it = m_parts.find(name);
    return it == m_parts.end() ? ConstRCPtr<LVisualPartDescriptor>() : it->second;
}

ConstRCPtr<LLookDescriptor> LControlFactory::FindLook(const WString& name) const
{
    const auto it = m_looks.find(name);
    // The map holds modifiable looks; the conversion gives callers a const view of the same
    // object.
    return it == m_looks.end() ? ConstRCPtr<LLookDescriptor>() : ConstRCPtr<LLookDescriptor>(it->second);
}

ConstRCPtr<LLookList> LControlFactory::FindLookList(const WString& name) const
{
    const auto it = m_lookLists.find(name);
    return it == m_lookLists.end() ? ConstRCPtr<LLookList>() : ConstRCPtr<LLookList>(it->second);
}

} // namespace Vosk
