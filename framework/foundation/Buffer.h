// Byte buffers: BufferT, a raw block with a growth granularity and a shrink slack fixed per instance, and
// LBufferT, its reference-counted form, the character store of the framework's strings.
#pragma once

#include "foundation/Allocator.h"
#include "foundation/Exception.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VoskResult.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vosk
{

class IBuffer
{
public:
    // The size in use, in bytes.
    virtual std::uint32_t GetSize() const = 0;
    // Gives the buffer size bytes without keeping the contents; returns size.
    virtual std::uint32_t Allocate(std::uint32_t size) = 0;
    // Gives the buffer size bytes keeping the contents up to the smaller size; returns size.
    virtual std::uint32_t SetSize(std::uint32_t size) = 0;
    // Sets length bytes from offset (a negative length: up to the end). 0, or E_INVALIDARG when the
    // range passes the size.
    virtual VOSKRESULT FillBytes(std::uint8_t value, std::uint32_t offset, std::int32_t length) = 0;
    // Sets count 16-bit words from offset (negative: the whole words up to the end).
    virtual VOSKRESULT FillWords(std::uint16_t value, std::uint32_t offset, std::int32_t count) = 0;
    virtual std::uint32_t GetCapacity() const = 0;
    // The first byte, or null when nothing is allocated.
    virtual void* GetData() const = 0;

protected:
    ~IBuffer() = default;
};

// Every capacity the buffer chooses is the size rounded up to Granularity (a power of two). A shrinking
// SetSize keeps the block while at most max(Slack, Granularity - 1) bytes would be unused. An allocator
// that fails raises the framework's bad-allocation exception and leaves the buffer as it was.
template <std::uint32_t Granularity, std::uint32_t Slack, std::uint32_t Alignment, class P,
          IAllocator& (*Allocator)()>
class BufferT : public virtual IBuffer
{
    static_assert(Granularity != 0 && (Granularity & (Granularity - 1)) == 0,
                  "granularity is a power of two");
    static_assert(Alignment <= alignof(std::max_align_t), "the allocator's blocks carry the alignment");

public:
    explicit BufferT(std::uint32_t size = 0, std::uint32_t reserve = 0, bool zeroFill = false)
    {
        if (reserve > size)
        {
            Reserve(reserve);
        }
        SetSize(size);
        if (size != 0 && zeroFill)
        {
            std::memset(m_block, 0, size);
        }
    }
    BufferT(const BufferT&) = delete;
    BufferT& operator=(const BufferT&) = delete;
    virtual ~BufferT()
    {
        Allocator().Free(m_block);
        m_data = nullptr;
        m_size = 0;
        m_block = nullptr;
        m_capacity = 0;
    }

    std::uint32_t GetSize() const override { return m_size; }
    std::uint32_t GetCapacity() const override { return m_capacity; }
    void* GetData() const override { return m_block; }
    P GetPointer() const { return m_data; }

    std::uint32_t Allocate(std::uint32_t size) override
    {
        if (size == 0)
        {
            if (m_capacity != 0)
            {
                FreeBlock();
            }
            return m_size;
        }
        const std::uint32_t capacity = RoundUp(size);
        if (capacity != m_capacity)
        {
            void* block = Allocator().Allocate(capacity);
            if (block == nullptr)
            {
                ThrowBadAllocation();
            }
            Allocator().Free(m_block);
            Adopt(block, capacity);
        }
        m_size = size;
        return size;
    }

    std::uint32_t SetSize(std::uint32_t size) override
    {
        if (m_capacity == 0)
        {
            return Allocate(size);
        }
        if (m_capacity < size || m_capacity - size > UnusedLimit)
        {
            const std::uint32_t capacity = RoundUp(size);
            if (capacity == 0)
            {
                FreeBlock();
                return 0;
            }
            void* block = Allocator().Reallocate(m_block, capacity);
            if (block == nullptr)
            {
                ThrowBadAllocation();
            }
            Adopt(block, capacity);
        }
        m_size = size;
        return size;
    }

    VOSKRESULT FillBytes(std::uint8_t value, std::uint32_t offset, std::int32_t length) override
    {
        std::uint64_t count = 0;
        if (!FillRange(offset, length, sizeof(value), count))
        {
            return VOSK_E_INVALIDARG;
        }
        if (count != 0)
        {
            std::memset(static_cast<unsigned char*>(m_block) + offset, value, count);
        }
        return VOSK_S_OK;
    }

    VOSKRESULT FillWords(std::uint16_t value, std::uint32_t offset, std::int32_t count) override
    {
        std::uint64_t words = 0;
        if (!FillRange(offset, count, sizeof(value), words))
        {
            return VOSK_E_INVALIDARG;
        }
        auto* at = static_cast<unsigned char*>(m_block) + offset;
        for (std::uint64_t i = 0; i < words; ++i, at += sizeof(value))
        {
            std::memcpy(at, &value, sizeof(value));
        }
        return VOSK_S_OK;
    }

private:
    // The units of unitSize bytes a fill of count units from offset covers, every whole one to the end when
    // count is negative; false when the range leaves the buffer.
    bool FillRange(std::uint32_t offset, std::int32_t count, std::uint32_t unitSize,
                   std::uint64_t& units) const
    {
        if (count < 0)
        {
            if (offset > m_size)
            {
                return false;
            }
            units = (m_size - offset) / unitSize;
            return true;
        }
        units = static_cast<std::uint32_t>(count);
        return std::uint64_t{offset} + units * unitSize <= m_size;
    }

    static constexpr std::uint32_t UnusedLimit = std::max(Slack, Granularity - 1);

    static std::uint32_t RoundUp(std::uint32_t size)
    {
        const std::uint64_t rounded =
            (std::uint64_t{size} + Granularity - 1) & ~std::uint64_t{Granularity - 1};
        if (rounded > UINT32_MAX)
        {
            ThrowBadAllocation();
        }
        return static_cast<std::uint32_t>(rounded);
    }

    void Reserve(std::uint32_t capacity)
    {
        void* block = Allocator().Allocate(capacity);
        if (block == nullptr)
        {
            ThrowBadAllocation();
        }
        Adopt(block, capacity);
    }

    void Adopt(void* block, std::uint32_t capacity)
    {
        m_block = block;
        m_data = static_cast<P>(block);
        m_capacity = capacity;
    }

    void FreeBlock()
    {
        Allocator().Free(m_block);
        m_block = nullptr;
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }

    P m_data = nullptr;
    std::uint32_t m_size = 0;
    void* m_block = nullptr;
    std::uint32_t m_capacity = 0;
};

// A reference-counted buffer.
class LIBuffer : public virtual IBuffer, public virtual LRefCountedObject
{
public:
    // A new zero-filled buffer of size bytes holding this buffer's bytes from offset, as many as fit.
    virtual RCPtr<LIBuffer> CreateResizedCopy(std::uint32_t size, std::uint32_t offset) const = 0;
};

template <std::uint32_t Granularity, std::uint32_t Slack, std::uint32_t Alignment, class P,
          IAllocator& (*Allocator)()>
class LBufferT : public BufferT<Granularity, Slack, Alignment, P, Allocator>, public LIBuffer
{
    using Base = BufferT<Granularity, Slack, Alignment, P, Allocator>;

public:
    // A zero-filled buffer of exactly size bytes.
    static RCPtr<LIBuffer> Create(std::uint32_t size) { return RCPtr<LIBuffer>(new LBufferT(size)); }

    void CreateCopy(ConstRCPtr<LRefCountedObject>& copy) const override
    {
        auto* buffer = new LBufferT(this->GetSize());
        if (this->GetSize() != 0)
        {
            std::memcpy(buffer->GetData(), this->GetData(), this->GetSize());
        }
        copy = ConstRCPtr<LRefCountedObject>(buffer);
    }

    RCPtr<LIBuffer> CreateResizedCopy(std::uint32_t size, std::uint32_t offset) const override
    {
        RCPtr<LIBuffer> copy = Create(size);
        if (offset < this->GetSize())
        {
            const std::uint32_t count = std::min(size, this->GetSize() - offset);
            if (count != 0)
            {
                std::memcpy(copy->GetData(), static_cast<const unsigned char*>(this->GetData()) + offset,
                            count);
            }
        }
        return copy;
    }

private:
    explicit LBufferT(std::uint32_t size) : Base(size, 0, true) {}
};

using LWideStringBuffer = LBufferT<1, 128, 8, char*, &GetSystemAllocator>;
using LNarrowStringBuffer = LBufferT<1, 0, 8, char*, &GetSystemAllocator>;

} // namespace Vosk
