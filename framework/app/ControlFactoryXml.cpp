// The control factory's reading of skin and string-table XML: locations (resources of type "VOSKXML" or
// files), the one-pass parse by Expat, and the element handlers that build the descriptors and the string
// tables.
#include "app/ControlFactory.h"

#include "app/File.h"
#include "foundation/Exception.h"

#include <windows.h>

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

namespace Vosk
{

namespace
{

// The longest look list a skin may ask for; longer ones are refused rather than allocated.
constexpr std::int32_t MaxLooksPerList = 4096;

// Returns a pointer into the map itself, valid while the map lives. Null means the attribute is
// absent; an attribute written with empty text gives a pointer to an empty string, so callers can
// tell the two apart.
const WString* Find(const LControlFactory::AttributeMap& attributes, const wchar_t* name)
{
    const auto it = attributes.find(WString(name));
    return it == attributes.end() ? nullptr : &it->second;
}

// Gives -1 for anything that is not a hexadecimal digit. That includes the terminating zero, which
// is what ends the digit loop in ReadInt for short values.
int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
    {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f')
    {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F')
    {
        return c - L'A' + 10;
    }
    return -1;
}

// "0x" and at most four hexadecimal digits, or a decimal number read from the text's UTF-8 form.
std::int32_t ReadInt(const WString& value)
{
    const wchar_t* text = value.GetChars();
    if (text[0] == L'0' && text[1] == L'x')
    {
        std::int32_t result = 0;
        // "0x0409" goes through 0, 4, 0x40 and 0x409, giving 1033. A fifth digit is not read, so
        // "0x12345" gives 0x1234, and "0x" alone gives 0.
        for (int i = 2; i < 6 && HexValue(text[i]) >= 0; ++i)
        {
            result = result << 4 | HexValue(text[i]);
        }
        return result;
    }
    // The conversion stops at the first character that is not a digit, so "12px" gives 12 and text
    // without a leading number gives 0. The clamp comes before the cast, so "3000000000" becomes
    // 2147483647 instead of wrapping to a negative number.
    const long long number = std::strtoll(value.ToUTF8().GetChars(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

// A decimal integer, clamped to 32 bits.
std::int32_t ReadDec(const WString& value)
{
    // Unlike ReadInt this has no hexadecimal form: "0x10" stops at the x and gives 0. Which of the
    // two a caller uses therefore decides what a skin may write in that attribute.
    const long long number = std::wcstoll(value.GetChars(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

float ReadFloat(const WString& value)
{
    return static_cast<float>(std::wcstod(value.GetChars(), nullptr));
}

bool ReadBool(const WString& value)
{
    return value.Equals(L"True");
}

Color ReadColor(const WString& value)
{
    Color color(0.0f, 0.0f, 0.0f, 0.0f);
    color.FromHexString(value.ToUTF8().GetChars());
    return color;
}

// An absent attribute leaves the field at the default its owner gave it, while a present one
// overwrites it even when its text is malformed. T is deduced from both the field and the reader,
// so the reader must return exactly the field's type.
template <class T>
void ReadIf(const LControlFactory::AttributeMap& attributes, const wchar_t* name, T& field,
            T (*read)(const WString&))
{
    if (const WString* value = Find(attributes, name))
    {
        field = read(*value);
    }
}

// Maps the keywords to a kind of reference and takes any other text as the name of a control.
// controlName is written only in that last case and otherwise stays as it was.
std::int32_t ReadPositionReference(const WString& value, WString& controlName)
{
    if (value.Equals(L"Parent") || value.Equals(L"Screen"))
    {
        return PositionReferenceParent;
    }
    if (value.Equals(L"Client") || value.Equals(L"Active Window"))
    {
        return PositionReferenceClient;
    }
    controlName = value;
    return PositionReferenceControl;
}

// Works as ReadPositionReference does, with the extra keyword "Self", which only sizes accept.
std::int32_t ReadSizeReference(const WString& value, WString& controlName)
{
    if (value.Equals(L"Parent") || value.Equals(L"Screen"))
    {
        return SizeReferenceParent;
    }
    if (value.Equals(L"Client") || value.Equals(L"Active Window"))
    {
        return SizeReferenceClient;
    }
    if (value.Equals(L"Self"))
    {
        return SizeReferenceSelf;
    }
    controlName = value;
    return SizeReferenceControl;
}

// Fills one of the four size limits from three independent attributes; the parts that are not
// given keep their defaults.
void ReadSizeLimit(const LControlFactory::AttributeMap& attributes, const wchar_t* toControl,
                   const wchar_t* rel, const wchar_t* abs, SizeLimit& limit)
{
    if (const WString* value = Find(attributes, toControl))
    {
        // Only "Self" turns the reference off. Every other text, "Parent" included, is stored as a
        // control name, without the keywords that ReadSizeReference knows.
        limit.ToControl = !value->Equals(L"Self");
        if (limit.ToControl)
        {
            limit.ControlName = *value;
        }
    }
    ReadIf(attributes, rel, limit.Rel, &ReadFloat);
    if (const WString* value = Find(attributes, abs))
    {
        limit.Abs = ReadDec(*value);
    }
}

// The parser's user data: the factory, and what a handler needs to stop the parse when it fails and to tell
// why.
struct ParseContext
{
    // Not owned. The context sits on the stack of ParseXML and is used by the handlers only while
    // XML_Parse runs.
    LControlFactory* factory;
    XML_Parser parser;
    // Set once and never cleared during a parse; from then on Guarded ignores further callbacks.
    bool failed;
    std::string failure;
    // Kept here because ParseXML reports it after the parser has been freed.
    std::int32_t failureLine = 0;
};

// Handlers run inside the C parser: nothing may be thrown through it. A failing handler stops the parse.
template <class Handler> void Guarded(void* userData, Handler handler)
{
    auto* context = static_cast<ParseContext*>(userData);
    // Expat may still deliver some callbacks after XML_StopParser, such as the end of an empty
    // element. Ignoring them keeps the first failure's message and line, and keeps the factory
    // from working on in a half-changed state.
    if (context->failed)
    {
        return;
    }
    try
    {
        handler(*context->factory);
    }
    catch (const std::exception& failure)
    {
        context->failure = failure.what();
    }
    catch (...)
    {
        context->failure = "the skin's reader failed";
    }
    if (!context->failure.empty())
    {
        context->failed = true;
        // The line must be read now, while the parser still stands at the element that failed.
        // XML_FALSE makes the stop final, so XML_Parse returns an error to ParseXML.
        context->failureLine = static_cast<std::int32_t>(XML_GetCurrentLineNumber(context->parser));
        XML_StopParser(context->parser, XML_FALSE);
    }
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    Guarded(userData,
            [name, attributes](LControlFactory& factory)
            {
                LControlFactory::AttributeMap map;
                // Expat passes names and values alternately, ended by a null pointer, so the step
                // is two. The strings belong to the parser and last only for the callback, which
                // is why they are copied into the map.
                for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
                {
                    map.insert({WString(a[0]), WString(a[1])});
                }
                factory.XMLStartElement(WString(name), map);
            });
}

void XMLCALL OnEndElement(void* userData, const XML_Char* name)
{
    Guarded(userData, [name](LControlFactory& factory) { factory.XMLEndElement(WString(name)); });
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* text, int length)
{
    Guarded(userData,
            [text, length](LControlFactory& factory)
            {
                WString piece;
                // The text from Expat is not zero-terminated, so the length has to be passed
                // along.
                piece.AssignUTF8(text, length);
                factory.XMLCharacterData(piece);
            });
}

} // namespace

// Parses one whole document held in memory and returns 0 or VOSK_E_FAIL. A length of 0 means that
// the buffer is zero-terminated and is to be measured. On failure the message and line are left in
// m_lastParseError and m_lastParseErrorLine; a successful parse does not touch them.
std::int32_t LControlFactory::ParseXML(const char* buffer, std::int32_t length)
{
    if (buffer == nullptr)
    {
        return VOSK_E_FAIL;
    }
    if (length == 0)
    {
        length = static_cast<std::int32_t>(std::strlen(buffer));
    }
    // Must be set again for each document, since XMLStartElement clears it at the first element it
    // sees.
    m_skipRoot = true;
    ParseContext context{this, XML_ParserCreate(nullptr), false, {}, 0};
    if (context.parser == nullptr)
    {
        return VOSK_E_FAIL;
    }
    XML_SetUserData(context.parser, &context);
    XML_SetElementHandler(context.parser, &OnStartElement, &OnEndElement);
    XML_SetCharacterDataHandler(context.parser, &OnCharacterData);
    std::int32_t result = 0;
    // The final 1 tells Expat that no more data follows, so a document that breaks off before its
    // root is closed counts as an error.
    if (XML_Parse(context.parser, buffer, length, 1) == XML_STATUS_ERROR)
    {
        result = VOSK_E_FAIL;
        // When a handler stopped the parse, Expat's own error says only that parsing was aborted.
        // In that case the handler's message is stored further down instead.
        if (!context.failed)
        {
            m_lastParseError = WString(XML_ErrorString(XML_GetErrorCode(context.parser)));
            m_lastParseErrorLine = static_cast<std::int32_t>(XML_GetCurrentLineNumber(context.parser));
        }
    }
    XML_ParserFree(context.parser);
    if (context.failed)
    {
        m_lastParseError.AssignUTF8(context.failure.c_str(),
                                    static_cast<std::int32_t>(context.failure.size()));
        m_lastParseErrorLine = context.failureLine;
    }
    return context.failed ? VOSK_E_FAIL : result;
}

// Fetches the bytes behind a location and hands them to consume, a member function of this
// factory. The bytes are valid only during that call, so consume must copy what it wants to keep.
// The result is that of consume, or an error code if the data could not be fetched.
std::int32_t LControlFactory::ReadLocation(const WString& location,
                                           std::int32_t (LControlFactory::*consume)(const char*,
                                                                                    std::int32_t))
{
    if (location.Left(2).Equals(L"::"))
    {
        // The "::" prefix marks a resource and is cut off before the lookup: "::APP_SKINS" is
        // searched for as "APP_SKINS".
        WString name = location.Mid(2).ToUpper();
        name.ReplaceChars(L". ", L'_');
        // A null module means the executable of the process, so resources in other modules are not
        // found.
        const HRSRC resource = FindResourceW(nullptr, name.GetChars(), L"VOSKXML");
        const DWORD size = resource != nullptr ? SizeofResource(nullptr, resource) : 0;
        const HGLOBAL loaded = size != 0 ? LoadResource(nullptr, resource) : nullptr;
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        // Each step above yields null or 0 if the one before it failed, so this one test covers a
        // missing resource, an empty one and a failed load. The upper bound is needed because
        // consume takes a 32-bit length. Resource memory needs no release.
        if (data == nullptr || size > static_cast<DWORD>(INT32_MAX))
        {
            return VOSK_E_FAIL;
        }
        return (this->*consume)(static_cast<const char*>(data), static_cast<std::int32_t>(size));
    }
    File file(location, WString(), File::OpenRead);
    if (!file.IsOpen())
    {
        return VOSK_E_FAIL;
    }
    const std::int64_t length = file.GetLength();
    // An empty file must not get through: ParseXML takes length 0 as a request to measure the text
    // with strlen, and the buffer below has no terminating zero.
    if (length <= 0 || length > INT32_MAX)
    {
        return VOSK_E_FAIL;
    }
    // The non-throwing form turns a failed allocation into VOSK_E_OUTOFMEMORY, the one read error
    // that ParseStringTablePass passes on.
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(length)]);
    if (!buffer)
    {
        return VOSK_E_OUTOFMEMORY;
    }
    std::int64_t done = 0;
    // A read may return fewer bytes than asked for, so the loop goes on from where it stopped. A
    // result of 0 or less before the full length is a failure, so consume never sees a partly
    // filled buffer.
    while (done < length)
    {
        const std::int32_t read =
            file.Read(buffer.get() + done, static_cast<std::int32_t>(length - done), done == 0 ? 0 : -1);
        if (read <= 0)
        {
            return VOSK_E_FAIL;
        }
        done += read;
    }
    // All bytes are in the buffer by now, so the file is not held open during the parse.
    file.Close();
    return (this->*consume)(buffer.get(), static_cast<std::int32_t>(length));
}

// Loads the string tables first and the skins after them. The order matters: the string passes
// settle m_language, which StartFontXLat compares with the skin's font locale.
std::int32_t LControlFactory::LoadResources(const WString& folder, std::int32_t language)
{
    const bool resources = folder.Equals(L"::");
    // A folder gets a trailing backslash, so "C:\App" leads to "C:\App\Skins.xml", while "::"
    // stays as it is and leads to "::APP_SKINS". StartPart later puts the same prefix before image
    // and mask file names.
    m_baseFolder = resources ? folder : folder + WString(L"\\");
    const std::int32_t result = LoadStringTables(
        m_baseFolder + WString(resources ? L"APP_STRINGS" : L"StringTables.xml"),
        m_baseFolder + WString(resources ? L"FRAMEWORK_STRINGS" : L"FrameworkStrings.xml"), language);
    // LoadStringTables reports only a lack of memory. Tables that cannot be read or parsed do not
    // keep the skins from being loaded.
    if (result < 0)
    {
        return result;
    }
    return LoadSkins(m_baseFolder + WString(resources ? L"APP_SKINS" : L"Skins.xml"));
}

// Reads one location for one language and returns how many matching Locale elements it met, not an
// error code. A location that cannot be read therefore gives 0, just like one without the
// language, and the caller moves on to its next fallback. result is written only when memory runs
// out.
std::int32_t LControlFactory::ParseStringTablePass(const WString& location, std::int32_t language,
                                                   std::int32_t& result)
{
    m_stringTableMode = true;
    m_inMatchingLocale = false;
    m_matchingLocales = 0;
    m_currentTable = nullptr;
    m_currentText = nullptr;
    // Only a proposal at this point: ParseStringTables makes it m_language once the location has
    // been read. If the read fails, m_language keeps the value of the earlier pass.
    m_passLanguage = language;
    const std::int32_t read = ReadLocation(location, &LControlFactory::ParseStringTables);
    if (read == VOSK_E_OUTOFMEMORY)
    {
        result = read;
    }
    return m_matchingLocales;
}

std::int32_t LControlFactory::ParseStringTables(const char* buffer, std::int32_t length)
{
    m_language = m_passLanguage;
    return ParseXML(buffer, length);
}

// Tries the application's strings in the requested language, then in its neutral form, then in
// English (9), stopping at the first pass that finds a matching locale. The framework's strings
// follow in the language where that search ended, so that both sets agree, with English as their
// only fallback.
std::int32_t LControlFactory::LoadStringTables(const WString& applicationLocation,
                                               const WString& frameworkLocation, std::int32_t language)
{
    std::int32_t result = 0;
    if (ParseStringTablePass(applicationLocation, language, result) == 0)
    {
        // For most languages the low byte is the neutral form: 0x0409 gives 0x09. The three listed
        // identifiers are Chinese as used in Taiwan, Hong Kong and Macau; their low byte would
        // give plain 0x04, so they go to 0x7C04, neutral Traditional Chinese.
        const std::int32_t neutral =
            language == 0x404 || language == 0xC04 || language == 0x1404 ? 0x7C04 : (language & 0xFF);
        if (ParseStringTablePass(applicationLocation, neutral, result) == 0)
        {
            ParseStringTablePass(applicationLocation, 9, result);
        }
    }
    // Uses m_language, not the language parameter, because the fallbacks above may have changed
    // it.
    if (ParseStringTablePass(frameworkLocation, m_language, result) == 0)
    {
        ParseStringTablePass(frameworkLocation, 9, result);
    }
    // Leaving the mode on would send the next document's elements to the string table handlers.
    // The two pointers refer into m_stringTables and have no meaning outside a pass.
    m_stringTableMode = false;
    m_currentTable = nullptr;
    m_currentText = nullptr;
    return result;
}

// Reads a skin document from a clean state, so that nothing left by an earlier parse that broke
// off midway can affect this one. Returns the result of ReadLocation.
std::int32_t LControlFactory::LoadSkins(const WString& location)
{
    m_stringTableMode = false;
    m_collectingCreateParam = false;
    m_inLooks = false;
    m_currentDescriptor = RCPtr<LControlDescriptor>();
    std::int32_t result = VOSK_E_FAIL;
    // Exceptions from the element handlers do not arrive here, since Guarded turns them into a
    // failed parse. This covers a std::runtime_error raised outside the handlers; other types pass
    // through to the caller.
    try
    {
        result = ReadLocation(location, &LControlFactory::ParseXML);
    }
    catch (const std::runtime_error&)
    {
        result = VOSK_E_FAIL;
    }
    // A parse that failed midway leaves a descriptor current. Releasing it keeps the factory from
    // holding on to that tree through this member.
    m_currentDescriptor = RCPtr<LControlDescriptor>();
    m_currentSkinIndex = 0;
    return result;
}

// Sends each element to its handler by name and ignores names it does not know. The handlers pass
// state on through members such as m_currentDescriptor, m_currentLook and m_currentLookList, so
// the order of elements in the document matters: what is referred to by name must come before its
// use.
void LControlFactory::XMLStartElement(const WString& name, const AttributeMap& attributes)
{
    // The document's outermost element is passed over whatever it is called; nothing reads its
    // attributes.
    if (m_skipRoot)
    {
        m_skipRoot = false;
        return;
    }
    // Tested before the mode, so string tables and skins can both set the name. An element without
    // Name clears it. StartSkin uses the value for the root descriptor, so it has to come before
    // the skin.
    if (name.Equals(L"Application"))
    {
        const WString* value = Find(attributes, L"Name");
        m_applicationName = value != nullptr ? *value : WString();
        return;
    }
    if (m_stringTableMode)
    {
        StartStringTableElement(name, attributes);
        return;
    }
    if (name.Equals(L"Skin"))
    {
        StartSkin(attributes);
    }
    else if (name.Equals(L"FontLocale"))
    {
        if (const WString* value = Find(attributes, L"LCID"))
        {
            m_fontLocaleLanguage = ReadInt(*value);
            m_haveFontLocale = true;
        }
    }
    else if (name.Equals(L"FontXLat"))
    {
        StartFontXLat(attributes);
    }
    else if (name.Equals(L"SubControl"))
    {
        StartSubControl(attributes);
    }
    else if (name.Equals(L"CreateParamList"))
    {
        // Each list starts a new table; XMLEndElement attaches it to the current descriptor when
        // the list closes.
        m_currentCreateParams = LStringTable::Create();
    }
    else if (name.Equals(L"CreateParam"))
    {
        if (const WString* id = Find(attributes, L"ID"))
        {
            m_currentID = *id;
            m_collectingCreateParam = true;
            m_createParamText = WString();
        }
    }
    else if (name.Equals(L"LookLists"))
    {
        // With no current descriptor, StartLookList only registers the lists by name and assigns
        // none of them to a skin.
        m_currentDescriptor = RCPtr<LControlDescriptor>();
    }
    else if (name.Equals(L"LookList"))
    {
        StartLookList(attributes);
    }
    else if (name.Equals(L"Look"))
    {
        // The same element name has two meanings: inside Looks it defines a look, elsewhere it
        // places an already defined look in the current list.
        if (m_inLooks)
        {
            StartLook(attributes);
        }
        else
        {
            StartLookListEntry(attributes);
        }
    }
    else if (name.Equals(L"Looks"))
    {
        m_inLooks = true;
    }
    else if (name.Equals(L"ClientPart"))
    {
        StartClientPart(attributes);
    }
    else if (name.Equals(L"TextProperties"))
    {
        StartTextProperties(attributes);
    }
    else if (name.Equals(L"NonClientPart"))
    {
        StartNonClientPart(attributes);
    }
    else if (name.Equals(L"Part"))
    {
        StartPart(attributes);
    }
    else if (name.Equals(L"Colorizer"))
    {
        StartColorizer(attributes);
    }
}

// Follows the nesting of table, string and locale. Each level leaves its choice in a member, and
// only a Locale in the pass's language opens the target that XMLCharacterData appends to.
void LControlFactory::StartStringTableElement(const WString& name, const AttributeMap& attributes)
{
    if (name.Equals(L"StringTable"))
    {
        const WString* id = Find(attributes, L"ID");
        // Creates the table on first sight and finds it again afterwards, so the application's and
        // the framework's documents can both add to a table with the same ID.
        m_currentTable = &m_stringTables[id != nullptr ? *id : WString()];
    }
    else if (name.Equals(L"String"))
    {
        if (const WString* id = Find(attributes, L"ID"))
        {
            m_currentID = *id;
        }
    }
    else if (name.Equals(L"Locale"))
    {
        const WString* lcid = Find(attributes, L"LCID");
        if (lcid == nullptr || ReadInt(*lcid) != m_language)
        {
            return;
        }
        // Counted even when no table is open, because the count only tells LoadStringTables
        // whether the document has the language at all.
        ++m_matchingLocales;
        if (m_currentTable != nullptr)
        {
            m_currentText = &(*m_currentTable)[m_currentID];
            m_inMatchingLocale = true;
        }
    }
}

// Serves two kinds of Skin element. With no current descriptor it opens a new tree and makes its
// "Application" root; otherwise it gives the current sub control its skin, using the font values
// that StartSubControl left pending.
void LControlFactory::StartSkin(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    if (name == nullptr)
    {
        return;
    }
    RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(*name);
    if (!m_currentDescriptor)
    {
        RCPtr<LControlDescriptor> root = LControlDescriptor::Create(
            WString(L"Application"), m_applicationName, ConstRCPtr<LControlDescriptor>());
        // The index is remembered so that XMLEndElement can tell the closing of this outer Skin
        // from that of a nested one.
        m_currentSkinIndex = m_skins.Add(root);
        m_currentDescriptor = root;
        // The plus sign turns the lambda into a plain function pointer. Without it the template
        // argument of ReadIf could not be deduced, as deduction does not look at conversions.
        ReadIf(
            attributes, L"FontName", skin->FontName, +[](const WString& v) { return v; });
        ReadIf(attributes, L"FontSize", skin->FontSize, &ReadFloat);
        ReadIf(attributes, L"FontStyle", skin->FontStyle, &ReadInt);
        root->SetSkin(skin);
        // Font translations belong to one skin tree and must not carry over from the one before.
        m_fontTranslations.clear();
        return;
    }
    const auto translation = m_fontTranslations.find(m_pendingFontName);
    skin->FontName = translation != m_fontTranslations.end() ? translation->second : m_pendingFontName;
    skin->FontSize = m_pendingFontSize;
    skin->FontStyle = m_pendingFontStyle;
    skin->FontInheritsFromParent = m_pendingFontInherits;
    skin->FontSizeIsRelative = m_pendingFontSizeIsRelative;
    if (const WString* list = Find(attributes, L"LookList"))
    {
        // The name is resolved at once, so only lists already read can be found. An unknown name
        // leaves the skin's list as it was created.
        const auto it = m_lookLists.find(*list);
        if (it != m_lookLists.end())
        {
            skin->LookList = it->second;
        }
    }
    m_currentDescriptor->SetSkin(skin);
}

// Records a font replacement, but only when the last FontLocale read names the language in
// m_language.
void LControlFactory::StartFontXLat(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    const WString* translation = Find(attributes, L"XLat");
    if (name == nullptr || translation == nullptr || !m_haveFontLocale || m_fontLocaleLanguage != m_language)
    {
        return;
    }
    // insert keeps an existing entry, so the first translation of a font name wins.
    m_fontTranslations.insert({*name, *translation});
    // The current skin took its font name before this translation was known, so it is corrected
    // here. Skins read later are translated in StartSkin. The cast is needed because the
    // descriptor holds its skin as a pointer to const.
    if (m_currentDescriptor && m_currentDescriptor->Skin && m_currentDescriptor->Skin->FontName == *name)
    {
        const_cast<LSkinDescriptor*>(m_currentDescriptor->Skin.Get())->FontName = *translation;
    }
}

// Creates a descriptor under the current one, reads its layout and makes it current until the
// matching end element. A missing Class or Name fails the whole parse, whereas the handlers for
// other elements simply skip incomplete ones.
void LControlFactory::StartSubControl(const AttributeMap& attributes)
{
    const WString* className = Find(attributes, L"Class");
    const WString* name = Find(attributes, L"Name");
    if (className == nullptr || name == nullptr)
    {
        ThrowError<std::runtime_error>(
            RaiseSite{"Vosk::LControlFactory::XMLStartElement", "ControlBase\\ControlFactory", 1089},
            "Bad Subcontrol Element");
    }
    if (!m_currentDescriptor)
    {
        return;
    }
    // Controls are made, laid out and drawn by recursion over the tree: a skin nested beyond any real design
    // is refused rather than left to exhaust the stack.
    std::int32_t depth = 0;
    for (const LControlDescriptor* ancestor = m_currentDescriptor.Get(); ancestor != nullptr;
         ancestor = ancestor->Parent.Get())
    {
        // The count includes the "Application" root. A sub control with exactly MaxSubControlDepth
        // ancestors is accepted; one more is refused, and the exception ends the parse through
        // Guarded.
        if (++depth > MaxSubControlDepth)
        {
            ThrowError<std::runtime_error>(
                RaiseSite{"Vosk::LControlFactory::XMLStartElement", "ControlBase\\ControlFactory", 1089},
                "SubControls nested too deeply");
        }
    }
    // Must be worked out before m_currentDescriptor moves to the new child. Direct children of the
    // root do not read TabStop and IsVisible, so those keep their defaults.
    const bool topLevel = m_currentDescriptor->Class.Equals(L"Application");
    RCPtr<LControlDescriptor> descriptor = LControlDescriptor::Create(*className, *name, m_currentDescriptor);
    m_currentDescriptor->AddSubControl(descriptor);
    m_currentDescriptor = descriptor;

    // Every sub control gets a layout, even without a single layout attribute: XMLEndElement reads
    // Layout->LayoutOrder of each child without a check.
    RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    ReadIf(attributes, L"ClipToParent", layout->ClipToParent, &ReadBool);
    ReadIf(attributes, L"Z_Order", layout->Z_Order, &ReadDec);
    if (!topLevel)
    {
        ReadIf(attributes, L"TabStop", layout->TabStop, &ReadDec);
        ReadIf(attributes, L"IsVisible", layout->IsVisible, &ReadBool);
    }
    ReadIf(attributes, L"LayoutOrder", layout->LayoutOrder, &ReadInt);
    ReadIf(attributes, L"XPlacementAnchor", layout->XPlacementAnchor, &ReadFloat);
    ReadIf(attributes, L"YPlacementAnchor", layout->YPlacementAnchor, &ReadFloat);
    ReadIf(attributes, L"XIsDocked", layout->XIsDocked, &ReadBool);
    ReadIf(attributes, L"YIsDocked", layout->YIsDocked, &ReadBool);
    if (const WString* value = Find(attributes, L"XPositionToControl"))
    {
        layout->XPositionToControl = ReadPositionReference(*value, layout->XPositionControlName);
    }
    if (const WString* value = Find(attributes, L"YPositionToControl"))
    {
        layout->YPositionToControl = ReadPositionReference(*value, layout->YPositionControlName);
    }
    ReadIf(attributes, L"XPositionRel", layout->XPositionRel, &ReadFloat);
    ReadIf(attributes, L"YPositionRel", layout->YPositionRel, &ReadFloat);
    if (const WString* value = Find(attributes, L"XPositionAbs"))
    {
        layout->XPositionAbs = ReadDec(*value);
    }
    if (const WString* value = Find(attributes, L"YPositionAbs"))
    {
        layout->YPositionAbs = ReadDec(*value);
    }
    if (const WString* value = Find(attributes, L"XSizeToControl"))
    {
        layout->XSizeToControl = ReadSizeReference(*value, layout->XSizeControlName);
    }
    if (const WString* value = Find(attributes, L"YSizeToControl"))
    {
        layout->YSizeToControl = ReadSizeReference(*value, layout->YSizeControlName);
    }
    ReadIf(attributes, L"XSizeRel", layout->XSizeRel, &ReadFloat);
    ReadIf(attributes, L"YSizeRel", layout->YSizeRel, &ReadFloat);
    if (const WString* value = Find(attributes, L"XSizeAbs"))
    {
        layout->XSizeAbs = ReadDec(*value);
    }
    if (const WString* value = Find(attributes, L"YSizeAbs"))
    {
        layout->YSizeAbs = ReadDec(*value);
    }
    ReadSizeLimit(attributes, L"XMinSizeToControl", L"XMinSizeRel", L"XMinSizeAbs", layout->XMinSize);
    ReadSizeLimit(attributes, L"YMinSizeToControl", L"YMinSizeRel", L"YMinSizeAbs", layout->YMinSize);
    ReadSizeLimit(attributes, L"XMaxSizeToControl", L"XMaxSizeRel", L"XMaxSizeAbs", layout->XMaxSize);
    ReadSizeLimit(attributes, L"YMaxSizeToControl", L"YMaxSizeRel", L"YMaxSizeAbs", layout->YMaxSize);
    if (const WString* value = Find(attributes, L"TextDecoration"))
    {
        layout->TextDecoration = *value;
    }
    // A word that is not listed leaves the default in place.
    if (const WString* value = Find(attributes, L"TextOverflowXType"))
    {
        if (value->Equals(L"Clip"))
        {
            layout->TextOverflowXType = TextOverflowClip;
        }
        else if (value->Equals(L"Expand"))
        {
            layout->TextOverflowXType = TextOverflowExpand;
        }
        else if (value->Equals(L"Wrap"))
        {
            layout->TextOverflowXType = TextOverflowWrap;
        }
    }
    // "Wrap" is accepted for the X direction only; here it changes nothing.
    if (const WString* value = Find(attributes, L"TextOverflowYType"))
    {
        if (value->Equals(L"Clip"))
        {
            layout->TextOverflowYType = TextOverflowClip;
        }
        else if (value->Equals(L"Expand"))
        {
            layout->TextOverflowYType = TextOverflowExpand;
        }
    }
    descriptor->SetLayout(layout);

    const WString* fontName = Find(attributes, L"FontName");
    const WString* fontSize = Find(attributes, L"FontSize");
    const WString* fontStyle = Find(attributes, L"FontStyle");
    const WString* inherits = Find(attributes, L"FontInheritsFromParent");
    const WString* relative = Find(attributes, L"FontSizeIsRelative");
    // All five font values are set anew for each sub control, so none is inherited from a sibling.
    // They wait for the Skin element inside this one, which must come before any nested
    // SubControl, as that would overwrite them. A missing size is stored as 0 and a missing style
    // as -1.
    m_pendingFontName = fontName != nullptr ? *fontName : WString();
    m_pendingFontSize = fontSize != nullptr ? ReadFloat(*fontSize) : 0.0f;
    m_pendingFontStyle = fontStyle != nullptr ? ReadInt(*fontStyle) : -1;
    m_pendingFontInherits = inherits != nullptr && ReadBool(*inherits);
    // The flag counts only together with a size, since without one there is nothing to be
    // relative.
    m_pendingFontSizeIsRelative = fontSize != nullptr && relative != nullptr && ReadBool(*relative);
}

// Registers a colorizer by name for the parts that follow. The element is skipped if Name,
// ColorType or Color is missing.
void LControlFactory::StartColorizer(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    const WString* type = Find(attributes, L"ColorType");
    const WString* color = Find(attributes, L"Color");
    if (name == nullptr || type == nullptr || color == nullptr)
    {
        return;
    }
    // Any type other than the two gradients is taken as solid.
    std::int32_t colorType = type->Equals(L"LinearGradient")   ? ColorTypeLinearGradient
                             : type->Equals(L"RadialGradient") ? ColorTypeRadialGradient
                                                               : ColorTypeSolid;
    const WString* endColor = Find(attributes, L"GradientEndColor");
    const WString* startX = Find(attributes, L"GradientStartX");
    const WString* startY = Find(attributes, L"GradientStartY");
    const WString* endX = Find(attributes, L"GradientEndX");
    const WString* endY = Find(attributes, L"GradientEndY");
    Color gradientEnd(0.0f, 0.0f, 0.0f, 0.0f);
    float points[4] = {0, 0, 0, 0};
    if (colorType != ColorTypeSolid)
    {
        // A gradient needs its end color and all four coordinates. If one is missing, the
        // colorizer becomes a solid one in the main color, and the gradient values stay zero.
        if (endColor == nullptr || startX == nullptr || startY == nullptr || endX == nullptr ||
            endY == nullptr)
        {
            colorType = ColorTypeSolid;
        }
        else
        {
            gradientEnd = ReadColor(*endColor);
            points[0] = ReadFloat(*startX);
            points[1] = ReadFloat(*startY);
            points[2] = ReadFloat(*endX);
            points[3] = ReadFloat(*endY);
        }
    }
    // The first definition of a name stays; a repeated one is dropped by insert.
    m_colorizers.insert({*name, LColorizer::Create(*name, colorType, ReadColor(*color), gradientEnd,
                                                   points[0], points[1], points[2], points[3])});
}

// Builds a visual part either from an image or from a colorizer and a size alone. Name, Width,
// Height and ResizeType are required in both cases. The colorizer is looked up at once and so must
// have been read before.
void LControlFactory::StartPart(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    const WString* width = Find(attributes, L"Width");
    const WString* height = Find(attributes, L"Height");
    const WString* resize = Find(attributes, L"ResizeType");
    if (name == nullptr || width == nullptr || height == nullptr || resize == nullptr)
    {
        return;
    }
    const std::int32_t resizeType = resize->Equals(L"Tile")     ? ResizeTypeTile
                                    : resize->Equals(L"Center") ? ResizeTypeCenter
                                                                : ResizeTypeStretch;
    ConstRCPtr<LColorizer> colorizer;
    if (const WString* colorizerName = Find(attributes, L"ColorizerName"))
    {
        colorizer = FindColorizer(*colorizerName);
    }
    float alphaMod = 1.0f;
    ReadIf(attributes, L"ColorizerAlphaMod", alphaMod, &ReadFloat);

    ImageRegion mask;
    const WString* maskFile = Find(attributes, L"ColorizerMaskFile");
    const WString* maskX = Find(attributes, L"MaskLocX");
    const WString* maskY = Find(attributes, L"MaskLocY");
    if (maskFile != nullptr && maskX != nullptr && maskY != nullptr)
    {
        // The mask has its own file and position but shares the part's width and height.
        mask = ImageRegion{m_baseFolder + *maskFile, ReadInt(*maskX), ReadInt(*maskY), ReadInt(*width),
                           ReadInt(*height)};
    }

    RCPtr<LVisualPartDescriptor> part;
    const WString* imageFile = Find(attributes, L"ImageFile");
    const WString* imageX = Find(attributes, L"ImageLocX");
    const WString* imageY = Find(attributes, L"ImageLocY");
    // An empty ImageFile counts as no image, as does one without both coordinates; the part is
    // then made from its colorizer and size.
    if (imageFile != nullptr && !imageFile->IsEmpty() && imageX != nullptr && imageY != nullptr)
    {
        const ImageRegion image{m_baseFolder + imageFile->ToLower(), ReadInt(*imageX), ReadInt(*imageY),
                                ReadInt(*width), ReadInt(*height)};
        part = LVisualPartDescriptor::Create(*name, image, resizeType, colorizer, alphaMod, mask);
    }
    else
    {
        part = LVisualPartDescriptor::Create(*name, colorizer, ReadInt(*width), ReadInt(*height), resizeType,
                                             alphaMod, mask);
    }
    if (part)
    {
        m_parts.insert({*name, part});
    }
}

// Makes the look that the following ClientPart, TextProperties and NonClientPart elements fill in.
void LControlFactory::StartLook(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    if (name == nullptr)
    {
        return;
    }
    m_currentLook = LLookDescriptor::Create(*name);
    if (m_currentLook)
    {
        // With a repeated name the first look stays in m_looks, while the elements that follow go
        // to the new object held by m_currentLook.
        m_looks.insert({*name, m_currentLook});
    }
}

// Places a look in the list that StartLookList opened. Without an open list the entry is ignored,
// which is how the entries of a repeated list are passed over.
void LControlFactory::StartLookListEntry(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    const WString* index = Find(attributes, L"Index");
    if (name == nullptr || index == nullptr || !m_currentLookList)
    {
        return;
    }
    const auto look = m_looks.find(*name);
    const std::int32_t entry = ReadDec(*index);
    // Valid indexes run from 0 to the list's count less one: with NumLooks="3", index 2 is stored
    // and index 3 is dropped. An unknown look leaves its slot untouched.
    if (look == m_looks.end() || entry < 0 || entry >= m_currentLookList->GetCount())
    {
        return;
    }
    m_currentLookList->GetData()[entry] = look->second;
}

void LControlFactory::StartClientPart(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    const WString* offsets[4] = {Find(attributes, L"OffsetLeft"), Find(attributes, L"OffsetTop"),
                                 Find(attributes, L"OffsetRight"), Find(attributes, L"OffsetBottom")};
    // The search for a null pointer among the four offsets means that all of them must be given;
    // with one missing the element is ignored.
    if (!m_currentLook || name == nullptr || std::find(offsets, offsets + 4, nullptr) != offsets + 4)
    {
        return;
    }
    const ConstRCPtr<LVisualPartDescriptor> part = FindPart(*name);
    if (!part)
    {
        return;
    }
    DockPlacement placement;
    // The client part is docked to all four edges, so its size follows from the offsets and needs
    // no width or height.
    placement.Edges = DockPlacement::EdgeLeft | DockPlacement::EdgeTop | DockPlacement::EdgeRight |
                      DockPlacement::EdgeBottom;
    placement.Left = ReadInt(*offsets[0]);
    placement.Top = ReadInt(*offsets[1]);
    placement.Right = ReadInt(*offsets[2]);
    placement.Bottom = ReadInt(*offsets[3]);
    m_currentLook->SetClientPart(LDockedPart::Create(part, placement));
}

// Works all or nothing: unless all eleven attributes are present and the part is known, the look's
// text properties are not set.
void LControlFactory::StartTextProperties(const AttributeMap& attributes)
{
    // The position in this list is the position in the call at the end of the method, where the
    // indexes are written out as numbers. Moving a name means changing the call as well.
    const wchar_t* const names[11] = {L"TextLeftRel",  L"TextLeftAbs",       L"TextRightRel",
                                      L"TextRightAbs", L"TextHAlign",        L"TextTopRel",
                                      L"TextTopAbs",   L"TextBottomRel",     L"TextBottomAbs",
                                      L"TextVAlign",   L"TextForegroundPart"};
    const WString* values[11];
    for (int i = 0; i < 11; ++i)
    {
        values[i] = Find(attributes, names[i]);
        if (values[i] == nullptr)
        {
            return;
        }
    }
    const ConstRCPtr<LVisualPartDescriptor> part = FindPart(*values[10]);
    if (!m_currentLook || !part)
    {
        return;
    }
    m_currentLook->SetTextProperties(ReadFloat(*values[0]), ReadInt(*values[1]), ReadFloat(*values[2]),
                                     ReadInt(*values[3]), ReadFloat(*values[4]), ReadFloat(*values[5]),
                                     ReadInt(*values[6]), ReadFloat(*values[7]), ReadInt(*values[8]),
                                     ReadFloat(*values[9]), part);
}

// Unlike a client part, this one may be docked to any subset of edges and have a fixed size.
// OffsetLeft="4", OffsetTop="0" and Width="16" add the left and top edges with offsets 4 and 0,
// and set a width of 16.
void LControlFactory::StartNonClientPart(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    if (!m_currentLook || name == nullptr)
    {
        return;
    }
    const ConstRCPtr<LVisualPartDescriptor> part = FindPart(*name);
    if (!part)
    {
        return;
    }
    DockPlacement placement;
    const struct
    {
        const wchar_t* name;
        std::int32_t edge;
        std::int32_t DockPlacement::*offset;
    } edges[] = {{L"OffsetLeft", DockPlacement::EdgeLeft, &DockPlacement::Left},
                 {L"OffsetTop", DockPlacement::EdgeTop, &DockPlacement::Top},
                 {L"OffsetRight", DockPlacement::EdgeRight, &DockPlacement::Right},
                 {L"OffsetBottom", DockPlacement::EdgeBottom, &DockPlacement::Bottom}};
    for (const auto& edge : edges)
    {
        // The presence of the attribute decides, not its value: an offset of 0 still docks the
        // part to that edge.
        if (const WString* value = Find(attributes, edge.name))
        {
            placement.Edges |= edge.edge;
            placement.*edge.offset = ReadInt(*value);
        }
    }
    // A width of 0 or less is treated as not given, and HasWidth keeps its default. Height follows
    // the same rule.
    if (const WString* value = Find(attributes, L"Width"); value != nullptr && ReadInt(*value) > 0)
    {
        placement.HasWidth = true;
        placement.Width = ReadInt(*value);
    }
    if (const WString* value = Find(attributes, L"Height"); value != nullptr && ReadInt(*value) > 0)
    {
        placement.HasHeight = true;
        placement.Height = ReadInt(*value);
    }
    m_currentLook->NonClientParts.Add(LDockedPart::Create(part, placement));
}

// Opens a list for the Look entries that follow, or reuses the one already registered under the
// name.
void LControlFactory::StartLookList(const AttributeMap& attributes)
{
    const WString* name = Find(attributes, L"Name");
    const WString* count = Find(attributes, L"NumLooks");
    if (name == nullptr || count == nullptr)
    {
        return;
    }
    const auto existing = m_lookLists.find(*name);
    RCPtr<LLookList> list;
    if (existing != m_lookLists.end())
    {
        list = existing->second;
        // The existing list keeps its contents. With no current list, the entries under this
        // repeated element are ignored by StartLookListEntry.
        m_currentLookList = RCPtr<LLookList>();
    }
    else
    {
        const std::int32_t looks = ReadInt(*count);
        // A NumLooks of 4096 is accepted and 4097 refused. Clearing the current list here keeps
        // the entries that follow from landing in the previous one.
        if (looks < 0 || looks > MaxLooksPerList)
        {
            m_currentLookList = RCPtr<LLookList>();
            return;
        }
        // Created with all its slots, since entries are written by index in any order and not
        // appended.
        list = LLookList::Create(looks, looks);
        m_lookLists.insert({*name, list});
        m_currentLookList = list;
    }
    // A list written within a skin is also given to that skin. Under LookLists there is no current
    // descriptor, so the list is only registered by name.
    if (m_currentDescriptor && m_currentDescriptor->Skin)
    {
        const_cast<LSkinDescriptor*>(m_currentDescriptor->Skin.Get())->LookList = list;
    }
}

void LControlFactory::XMLEndElement(const WString& name)
{
    if (m_stringTableMode)
    {
        // Any closing element ends the collecting, so white space between elements does not get
        // into a string.
        m_inMatchingLocale = false;
        return;
    }
    if (name.Equals(L"SubControl"))
    {
        if (!m_currentDescriptor)
        {
            return;
        }
        RCPtrArray<LControlDescriptor>& children = m_currentDescriptor->SubControls;
        // The children are sorted when their parent closes, because only then are all of them
        // present. They are copied out first and written back in their new order.
        std::vector<RCPtr<LControlDescriptor>> sorted;
        for (std::int32_t i = 0; i < children.GetCount(); ++i)
        {
            sorted.push_back(children.GetAt(i));
        }
        // The sort is stable, so children with equal LayoutOrder keep the order of the document:
        // A, B and C with orders 2, 1 and 1 become B, C, A.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const RCPtr<LControlDescriptor>& a, const RCPtr<LControlDescriptor>& b)
                         { return a->Layout->LayoutOrder < b->Layout->LayoutOrder; });
        for (std::int32_t i = 0; i < children.GetCount(); ++i)
        {
            children.GetData()[i] = sorted[static_cast<std::size_t>(i)];
        }
        // Goes back up one level, so the next sibling is added to the same parent. The cast is
        // needed because Parent points to a const descriptor.
        m_currentDescriptor =
            RCPtr<LControlDescriptor>(const_cast<LControlDescriptor*>(m_currentDescriptor->Parent.Get()));
    }
    else if (name.Equals(L"Skin"))
    {
        // Nested Skin elements close here too, with a sub control current, and must not end the
        // tree. Only when the root itself is current does the descriptor go, so that the next
        // outer Skin starts a new tree.
        if (m_currentDescriptor && m_currentDescriptor.Get() == GetSkin(m_currentSkinIndex).Get())
        {
            m_currentDescriptor = RCPtr<LControlDescriptor>();
        }
    }
    else if (name.Equals(L"CreateParamList"))
    {
        if (m_currentDescriptor)
        {
            m_currentDescriptor->SetCreateParams(m_currentCreateParams);
        }
    }
    else if (name.Equals(L"CreateParam"))
    {
        // Stops the collecting, so that white space before the next CreateParam is not added to
        // this one.
        m_collectingCreateParam = false;
    }
    else if (name.Equals(L"Looks"))
    {
        m_inLooks = false;
    }
}

// Receives text in pieces and passes it to the open string or create parameter; all other text,
// such as indentation, is dropped.
void LControlFactory::XMLCharacterData(const WString& text)
{
    if (m_stringTableMode)
    {
        if (m_inMatchingLocale && m_currentText != nullptr)
        {
            m_currentText->Append(text);
        }
        return;
    }
    if (m_collectingCreateParam && m_currentCreateParams)
    {
        // The whole text of the element, however many pieces the parser delivers it in.
        m_createParamText.Append(text);
        // The value is stored again with each piece: text arriving as "ab" and "cd" is stored as
        // "ab" and then as "abcd". A parameter without any text never gets here and so has no
        // entry in the table.
        m_currentCreateParams->SetString(m_currentID.GetChars(), m_createParamText);
    }
}

} // namespace Vosk
