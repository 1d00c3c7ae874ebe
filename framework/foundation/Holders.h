// Wrappers that turn plain values into reference-counted objects: LPair, LHolder<T>, LWrapper<T,B> and
// LWrapperStringable. None of them can be copied through CreateCopy, so they are never unshareable.
#pragma once

#include "foundation/ParamRecords.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"

#include <memory>

namespace Vosk
{

template <class A, class B, StringT<wchar_t, char> (*ToStringFn)(const A&)>
class LPair : public virtual LRefCountedObject
{
public:
    LPair(const A& a, const B& b) : first(a), second(b) {}

    StringT<wchar_t, char> ToString() const override { return ToStringFn(first); }

    A first;
    B second;
};

// The decimal text of the descriptor's parameter id.
StringT<wchar_t, char> ParamDescriptorToString(const ParamDescriptor& descriptor);

using LParamDescriptorValuePair = LPair<ParamDescriptor, Variant, &ParamDescriptorToString>;

// One heap value of T, value-initialised (0 or false), that the owner writes through Get.
template <class T> class LHolder : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LHolder> Create() { return ConstRCPtr<LHolder>(new LHolder()); }

    T* Get() const { return m_value.get(); }

protected:
    LHolder() : m_value(std::make_unique<T>()) {}

private:
    std::unique_ptr<T> m_value;
};

// A T that is also a reference-counted B.
template <class T, class B> class LWrapper : public T, public virtual B
{
public:
    // The counting is B's, also where T has operations of the same names.
    using B::AddRef;
    using B::Release;

    explicit LWrapper(const T& value) : T(value) {}
    ~LWrapper() override = default;
};

// A copy of the string.
StringT<wchar_t, char> StringToString(const StringT<wchar_t, char>& text);

// A T that is also a Base and a reference-counted object whose text is ToStringFn of the value.
template <class T, StringT<wchar_t, char> (*ToStringFn)(const T&), class Base>
class LWrapperStringable : public T, public Base, public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LWrapperStringable> Create(const T& value)
    {
        return ConstRCPtr<LWrapperStringable>(new LWrapperStringable(value));
    }

    StringT<wchar_t, char> ToString() const override { return ToStringFn(*this); }

protected:
    explicit LWrapperStringable(const T& value) : T(value) {}
};

} // namespace Vosk
