// LParameterizedModule: a node of a parameter-module tree. Each module owns a contiguous range of parameter
// ids (leaves) or contains other modules (containers, which own none). The engine keeps one tree in step
// with the device; the views implement the same interfaces and form a second tree that receives the same
// values by id.
//
// Every forwarding operation hands its arguments unchanged to the parent's operation of the same name; the
// top of the tree answers them itself (the engine's root from its parameter cache).
#pragma once

#include <foundation/ParamRecords.h>
#include <foundation/RCPtr.h>
#include <foundation/RefCountedObject.h>
#include <foundation/Variant.h>

#include <cstdint>

class LParameterizedModule : public virtual Vosk::LRefCountedObject
{
public:
    // Stores the parent (not owned), the first id and the reserved word. Subclasses pass the first id on to
    // their children and check it.
    virtual void SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                                 std::uint32_t reserved);
    Vosk::RCPtr<LParameterizedModule> GetParamModule(std::int32_t id);
    // The module that owns the id; the base answers itself, containers dispatch by range (null outside).
    virtual LParameterizedModule* FindParamModule(std::int32_t id);
    virtual std::int32_t SetParamValueLocal(const Vosk::ParamDescriptor& descriptor,
                                            const Vosk::Variant& value, bool fromDevice);
    virtual void GetParamValueLocal(Vosk::Variant& value, const Vosk::ParamDescriptor& descriptor);
    // A child reports a changed value: -1 at the top.
    virtual std::int32_t SetParamValueChild(const Vosk::ParamDescriptor& descriptor,
                                            const Vosk::Variant& value);
    // Empty at the top.
    virtual void GetParamValue(Vosk::Variant& value, const Vosk::ParamDescriptor& descriptor);
    // Empty in the base; leaves give their defaults.
    virtual void GetParamValueDefault(Vosk::Variant& value, std::int32_t id);
    // The device has connected; containers pass it to their children.
    virtual void OnDeviceConnected();
    // A second hook passed down like OnDeviceConnected.
    virtual void PassDownNotice();
    virtual std::int32_t GetModuleFlag();
    // Both climb to the top through the parents' PassUpNoticeB; no module of this product reacts.
    virtual void PassUpNoticeA(std::int32_t code, std::int32_t id, const Vosk::Variant& first,
                               const Vosk::Variant& second);
    virtual void PassUpNoticeB(std::int32_t code, std::int32_t id, const Vosk::Variant& first,
                               const Vosk::Variant& second);
    // E_FAIL at the top.
    virtual std::int32_t SetCachedValue(const Vosk::ParamDescriptor& descriptor, const Vosk::Variant& value);
    // Empty at the top.
    virtual void GetCachedValue(Vosk::Variant& value, const Vosk::ParamDescriptor& descriptor);

    Vosk::RCPtr<LParameterizedModule> GetParent() const;
    // The module reached by following parent links to one without a parent.
    LParameterizedModule* GetRoot();
    std::uint32_t GetFirstParamID() const { return m_firstParamID; }
    std::uint32_t GetOwnParamCount() const { return m_ownParamCount; }

protected:
    explicit LParameterizedModule(std::uint32_t ownParamCount) : m_ownParamCount(ownParamCount) {}
    ~LParameterizedModule() override = default;

    // Stored by SetFirstParamID; this product does not read it.
    std::uint32_t m_reserved = 0;

private:
    LParameterizedModule* m_parent = nullptr;
    std::uint32_t m_ownParamCount;
    std::uint32_t m_firstParamID = 0;
};
