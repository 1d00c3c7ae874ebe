// Owners of the Win32 objects the ASIO driver holds: a critical section with its scoped lock, and a kernel
// object handle that is closed exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace tessel::asio
{

class CriticalSection
{
public:
    CriticalSection() { InitializeCriticalSection(&section_); }
    ~CriticalSection() { DeleteCriticalSection(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// Holds a critical section for its scope; Unlock leaves it early, for a caller that must not call out under
// it.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(&section) { section_->Enter(); }
    ~CriticalSectionLock() { Unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    void Unlock()
    {
        if (section_ != nullptr)
            std::exchange(section_, nullptr)->Leave();
    }

private:
    CriticalSection* section_;
};

class UniqueHandle
{
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE Release() { return std::exchange(handle_, nullptr); }
    void Reset(HANDLE handle = nullptr)
    {
        if (HANDLE old = std::exchange(handle_, handle); old != nullptr)
            CloseHandle(old);
    }

private:
    HANDLE handle_ = nullptr;
};

} // namespace tessel::asio
