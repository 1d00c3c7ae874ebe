// GdiplusObject: one object of the GDI+ flat API, owned and deleted with its own delete call, together with
// the status of the last call made on it. The GDI+ back end keeps drawing through a failed call: the failure
// is recorded here and a frame never stops for it.
#pragma once

#include <windows.h>

#include <gdiplus.h>

#include <utility>

namespace Vosk
{

template <class T, auto Delete> class GdiplusObject
{
public:
    GdiplusObject() = default;
    explicit GdiplusObject(T* object) : m_object(object) {}
    GdiplusObject(const GdiplusObject&) = delete;
    GdiplusObject& operator=(const GdiplusObject&) = delete;
    GdiplusObject(GdiplusObject&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)), m_status(other.m_status)
    {
    }
    GdiplusObject& operator=(GdiplusObject&& other) noexcept
    {
        if (this != &other)
        {
            Reset(std::exchange(other.m_object, nullptr));
            m_status = other.m_status;
        }
        return *this;
    }
    ~GdiplusObject() { Reset(); }

    T* Get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Deletes the object held and receives a new one from a creating call.
    T** Receive()
    {
        Reset();
        return &m_object;
    }
    void Reset(T* object = nullptr)
    {
        if (m_object != nullptr)
        {
            Delete(m_object);
        }
        m_object = object;
    }

    // Records the status of a call made on the object and returns it.
    Gdiplus::Status Track(Gdiplus::Status status)
    {
        m_status = status;
        return status;
    }
    Gdiplus::Status GetLastStatus() const { return m_status; }

private:
    T* m_object = nullptr;
    Gdiplus::Status m_status = Gdiplus::Ok;
};

using GdiplusGraphics = GdiplusObject<Gdiplus::GpGraphics, &Gdiplus::DllExports::GdipDeleteGraphics>;
using GdiplusBitmap = GdiplusObject<Gdiplus::GpBitmap, &Gdiplus::DllExports::GdipDisposeImage>;
using GdiplusPen = GdiplusObject<Gdiplus::GpPen, &Gdiplus::DllExports::GdipDeletePen>;
using GdiplusSolidFill = GdiplusObject<Gdiplus::GpSolidFill, &Gdiplus::DllExports::GdipDeleteBrush>;
using GdiplusTexture = GdiplusObject<Gdiplus::GpTexture, &Gdiplus::DllExports::GdipDeleteBrush>;
using GdiplusPath = GdiplusObject<Gdiplus::GpPath, &Gdiplus::DllExports::GdipDeletePath>;
using GdiplusMatrix = GdiplusObject<Gdiplus::GpMatrix, &Gdiplus::DllExports::GdipDeleteMatrix>;
using GdiplusFontFamily = GdiplusObject<Gdiplus::GpFontFamily, &Gdiplus::DllExports::GdipDeleteFontFamily>;
using GdiplusFont = GdiplusObject<Gdiplus::GpFont, &Gdiplus::DllExports::GdipDeleteFont>;
using GdiplusStringFormat =
    GdiplusObject<Gdiplus::GpStringFormat, &Gdiplus::DllExports::GdipDeleteStringFormat>;
using GdiplusRegion = GdiplusObject<Gdiplus::GpRegion, &Gdiplus::DllExports::GdipDeleteRegion>;
using GdiplusCachedBitmap =
    GdiplusObject<Gdiplus::GpCachedBitmap, &Gdiplus::DllExports::GdipDeleteCachedBitmap>;

} // namespace Vosk
