// LControlFactory: turns skins into controls. It holds the registered control classes by name, the skins and
// the named colorizers, parts, looks and look lists read from the skin XML, and the string tables read from
// the string-table XML for one language, from which it hands out copies by table ID.
#pragma once

#include "app/SkinDescriptors.h"
#include "app/StringTable.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/RefCountedObject.h"

#include <cstdint>
#include <map>

namespace Vosk
{

class LRootWindow;

class LControlFactory : public virtual LRefCountedObject
{
public:
    using AttributeMap = std::map<WString, WString>;
    // How deep SubControls may nest below the skin; a deeper skin is a load error.
    static constexpr std::int32_t MaxSubControlDepth = 64;

    static RCPtr<LControlFactory> Create(const WString& applicationName)
    {
        return RCPtr<LControlFactory>(new LControlFactory(applicationName));
    }

    // The first registration of a name stays; always 0.
    std::int32_t RegisterControlClass(const WString& className, ControlCreateFunction createFunction);
    // 0 and the function; an unregistered name throws a runtime error.
    std::int32_t GetControlCreateFunction(const WString& className,
                                          ControlCreateFunction& createFunction) const;
    // Resolves and caches the descriptor's create function, then builds the control; null when the function
    // is null. An unregistered class throws.
    RCPtr<LControl> CreateControl(const RCPtr<LControlDescriptor>& descriptor, const RCPtr<LControl>& parent);
    // The current skin's top control of that name, created visible whatever the skin says and attached to the
    // root window; null when the skin has none (or no skin is loaded) or its class has no create function.
    // An unregistered class throws.
    RCPtr<LControl> CreateTopLevelControl(const WString& name, const RCPtr<LRootWindow>& rootWindow);
    // Applies the current skin's top-level descriptor of the control's name to the control: its answer;
    // E_FAIL for a null control or a name the skin lacks.
    std::int32_t ReapplyDescriptor(const RCPtr<LControl>& control);
    // The current skin's top-level sub-control of that name (the last of equal names), or null.
    RCPtr<LControlDescriptor> FindTopLevelDescriptor(const WString& name) const;
    // A shallow copy of the descriptor under the new name with the given layout.
    RCPtr<LControlDescriptor> CopyControlDescriptor(const RCPtr<LControlDescriptor>& descriptor,
                                                    const RCPtr<LLayoutDescriptor>& layout,
                                                    const WString& name);
    // The current skin's font over the outputs: 0 when it names any of face, size or style, else 1 with the
    // outputs untouched; E_FAIL when no skin is loaded.
    std::int32_t GetSkinFont(WString& name, float& size, std::int32_t& style) const;

    // Copies of the loaded tables, or null: "Framework", "|" and the application name, or any ID.
    RCPtr<LStringTable> GetFrameworkStringTable() const;
    RCPtr<LStringTable> GetApplicationStringTable() const;
    RCPtr<LStringTable> GetStringTable(const WString& id) const;
    // The table of a control: its parent's class, "|" and its name; for a top control the application name,
    // "|" and its name.
    RCPtr<LStringTable> FindStringTable(const RCPtr<LControl>& parent, const WString& name) const;

    // "::" reads the resources APP_STRINGS, FRAMEWORK_STRINGS and APP_SKINS; a folder its files
    // StringTables.xml, FrameworkStrings.xml and Skins.xml. Answers the last result.
    std::int32_t LoadResources(const WString& folder, std::int32_t language);
    // Application tables in the language, its neutral language or English; then the framework tables in the
    // language found or English. 0, or E_OUTOFMEMORY.
    std::int32_t LoadStringTables(const WString& applicationLocation, const WString& frameworkLocation,
                                  std::int32_t language);
    // 0 when the skin XML was read and parsed; afterwards the current skin index is 0.
    std::int32_t LoadSkins(const WString& location);
    // One document in one parse; a length of 0 means NUL-terminated text. 0 or E_FAIL.
    std::int32_t ParseXML(const char* buffer, std::int32_t length);

    // The parser's handlers.
    void XMLStartElement(const WString& name, const AttributeMap& attributes);
    void XMLEndElement(const WString& name);
    void XMLCharacterData(const WString& text);

    const WString& GetApplicationName() const { return m_applicationName; }
    std::int32_t GetLanguage() const { return m_language; }
    const WString& GetBaseFolder() const { return m_baseFolder; }
    void SetBaseFolder(const WString& folder) { m_baseFolder = folder; }
    std::int32_t GetSkinCount() const { return m_skins.GetCount(); }
    RCPtr<LControlDescriptor> GetSkin(std::int32_t index) const;
    std::int32_t GetCurrentSkinIndex() const { return m_currentSkinIndex; }
    // E_INVALIDARG for an index outside the loaded skins.
    std::int32_t SetCurrentSkinIndex(std::int32_t index);
    const WString& GetLastParseError() const { return m_lastParseError; }
    std::int32_t GetLastParseErrorLine() const { return m_lastParseErrorLine; }

    ConstRCPtr<LColorizer> FindColorizer(const WString& name) const;
    ConstRCPtr<LVisualPartDescriptor> FindPart(const WString& name) const;
    ConstRCPtr<LLookDescriptor> FindLook(const WString& name) const;
    ConstRCPtr<LLookList> FindLookList(const WString& name) const;

protected:
    explicit LControlFactory(const WString& applicationName);
    ~LControlFactory() override = default;

private:
    using TextMap = std::map<WString, WString>;

    // A location's bytes: a "::" resource or a whole file. 0, E_FAIL when missing or unreadable,
    // E_OUTOFMEMORY.
    std::int32_t ReadLocation(const WString& location,
                              std::int32_t (LControlFactory::*consume)(const char*, std::int32_t));
    std::int32_t ParseStringTablePass(const WString& location, std::int32_t language, std::int32_t& result);
    // Parses string tables that were read, in the language of the pass: a location that could not be read
    // leaves the language as it was.
    std::int32_t ParseStringTables(const char* buffer, std::int32_t length);

    void StartStringTableElement(const WString& name, const AttributeMap& attributes);
    void StartSkin(const AttributeMap& attributes);
    void StartFontXLat(const AttributeMap& attributes);
    void StartSubControl(const AttributeMap& attributes);
    void StartColorizer(const AttributeMap& attributes);
    void StartPart(const AttributeMap& attributes);
    void StartLook(const AttributeMap& attributes);
    void StartLookListEntry(const AttributeMap& attributes);
    void StartClientPart(const AttributeMap& attributes);
    void StartTextProperties(const AttributeMap& attributes);
    void StartNonClientPart(const AttributeMap& attributes);
    void StartLookList(const AttributeMap& attributes);

    WString m_applicationName;
    std::int32_t m_language = 0;
    std::int32_t m_passLanguage = 0; // the language of the string-table pass under way
    WString m_baseFolder;
    RCPtrArray<LControlDescriptor> m_skins;
    std::int32_t m_currentSkinIndex = 0;
    std::map<WString, ControlCreateFunction> m_controlClasses;
    std::map<WString, TextMap> m_stringTables;

    // Parse state.
    bool m_skipRoot = false;
    bool m_stringTableMode = false;
    bool m_collectingCreateParam = false;
    bool m_inLooks = false;
    TextMap* m_currentTable = nullptr;
    WString* m_currentText = nullptr;
    WString m_currentID;
    bool m_inMatchingLocale = false;
    std::int32_t m_matchingLocales = 0;
    RCPtr<LControlDescriptor> m_currentDescriptor;
    RCPtr<LLookDescriptor> m_currentLook;
    RCPtr<LLookList> m_currentLookList;
    RCPtr<LStringTable> m_currentCreateParams;
    // The create parameter's text so far: the parser may deliver one text in several pieces.
    WString m_createParamText;

    std::map<WString, ConstRCPtr<LColorizer>> m_colorizers;
    std::map<WString, ConstRCPtr<LVisualPartDescriptor>> m_parts;
    std::map<WString, RCPtr<LLookDescriptor>> m_looks;
    std::map<WString, RCPtr<LLookList>> m_lookLists;

    // The font attributes of the last SubControl, which its nested Skin takes over.
    WString m_pendingFontName;
    float m_pendingFontSize = 0;
    std::int32_t m_pendingFontStyle = -1;
    bool m_pendingFontInherits = false;
    bool m_pendingFontSizeIsRelative = false;
    TextMap m_fontTranslations;
    std::int32_t m_fontLocaleLanguage = 0;
    bool m_haveFontLocale = false;

    WString m_lastParseError;
    std::int32_t m_lastParseErrorLine = 0;
};

} // namespace Vosk
