// LTaggableObject: a reference-counted object that carries one tag object of its user's choosing; the base
// of controls, menu descriptors and string tags.
#pragma once

#include "foundation/Holders.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"

namespace Vosk
{

class LTaggableObject : public virtual LRefCountedObject
{
public:
    const ConstRCPtr<LRefCountedObject>& GetTag() const { return m_tag; }
    void SetTag(const ConstRCPtr<LRefCountedObject>& tag) { m_tag = tag; }

protected:
    LTaggableObject() = default;
    ~LTaggableObject() override = default;

private:
    ConstRCPtr<LRefCountedObject> m_tag;
};

// A wide string usable as a control's or an item's tag; its text is the string.
using LStringTag = LWrapperStringable<StringT<wchar_t, char>, &StringToString, LTaggableObject>;

// A new string tag holding a copy of text.
ConstRCPtr<LTaggableObject> MakeStringTag(const StringT<wchar_t, char>& text);

} // namespace Vosk
