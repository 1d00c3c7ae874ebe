// Bitmaps in memory, from files and from streams. A bitmap made in memory has the screen's resolution, as on
// Windows. File names are Windows paths; a stream is read to its end and decoded by the system library from
// an anonymous memory file, which it recognises by content as it does any file.
#include "LibraryText.h"
#include "SystemGdiplus.h"

#include <Text.h>
#include <windows.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Gdiplus::DllExports
{

namespace system = tessel::gdiplus::system;
using tessel::gdiplus::LibraryText;

namespace
{

// Takes a UTF-8 host path, widens it to WCHAR cells and lets LibraryText turn those into the
// 16-bit units the library reads. On failure the caller's pointer is null, whatever the library
// left in it.
GpStatus BitmapFromHostPath(const std::string& hostPath, GpBitmap** bitmap)
{
    const std::wstring wide = tessel::um::Utf8ToWide(hostPath);
    const LibraryText path(wide.c_str());
    const GpStatus status = system::GdipCreateBitmapFromFile(path.data(), bitmap);
    if (status != Ok)
    {
        *bitmap = nullptr;
    }
    return status;
}

// Reads from the stream's current position to its end.
bool ReadToEnd(IStream* stream, std::vector<BYTE>& bytes)
{
    constexpr ULONG chunk = 64 * 1024;
    for (;;)
    {
        const size_t used = bytes.size();
        // Grows by a full chunk before the read and trims to the count received after it. A stream
        // of 100000 bytes gives 65536, then 34464, and the short second read ends the loop; one of
        // exactly 65536 needs a second read that returns 0.
        bytes.resize(used + chunk);
        ULONG read = 0;
        const HRESULT hr = stream->Read(bytes.data() + used, chunk, &read);
        bytes.resize(used + read);
        if (FAILED(hr))
        {
            return false;
        }
        if (read < chunk)
        {
            return true;
        }
    }
}

// Owns an anonymous file holding a copy of the bytes, for a library call that takes only a file
// name.
class MemoryFile
{
public:
    explicit MemoryFile(const std::vector<BYTE>& bytes) : fd_(memfd_create("gdiplus-stream", MFD_CLOEXEC))
    {
        size_t written = 0;
        while (fd_ >= 0 && written < bytes.size())
        {
            // A write may accept fewer bytes than offered, so the loop goes on from where the last
            // one stopped. Any failure closes the descriptor and leaves -1, so a partly filled
            // file is never valid.
            const ssize_t n = write(fd_, bytes.data() + written, bytes.size() - written);
            if (n <= 0)
            {
                close(fd_);
                fd_ = -1;
                break;
            }
            written += static_cast<size_t>(n);
        }
    }
    ~MemoryFile()
    {
        if (fd_ >= 0)
        {
            close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool valid() const { return fd_ >= 0; }
    // The name resolves only while this object keeps the descriptor open. Opening it starts
    // reading at offset 0, although the writes left this descriptor at the end.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

} // namespace

GpStatus WINGDIPAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                              BYTE* scan0, GpBitmap** bitmap)
{
    const GpStatus status = system::GdipCreateBitmapFromScan0(width, height, stride, format, scan0, bitmap);
    if (status == Ok)
    {
        HDC screen = GetDC(nullptr);
        GdipBitmapSetResolution(*bitmap, static_cast<REAL>(GetDeviceCaps(screen, LOGPIXELSX)),
                                static_cast<REAL>(GetDeviceCaps(screen, LOGPIXELSY)));
        ReleaseDC(nullptr, screen);
    }
    return status;
}

GpStatus WINGDIPAPI GdipCreateBitmapFromFile(GDIPCONST WCHAR* filename, GpBitmap** bitmap)
{
    if (filename == nullptr || bitmap == nullptr)
    {
        return InvalidParameter;
    }
    return BitmapFromHostPath(tessel::um::ToHostPath(filename), bitmap);
}

GpStatus WINGDIPAPI GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap)
{
    if (stream == nullptr || bitmap == nullptr)
    {
        return InvalidParameter;
    }
    *bitmap = nullptr;
    std::vector<BYTE> bytes;
    if (!ReadToEnd(stream, bytes))
    {
        return Win32Error;
    }
    if (bytes.empty())
    {
        return InvalidParameter;
    }
    // Must stay alive until BitmapFromHostPath returns, since the path names its open descriptor.
    const MemoryFile file(bytes);
    if (!file.valid())
    {
        return OutOfMemory;
    }
    return BitmapFromHostPath(file.path(), bitmap);
}

} // namespace Gdiplus::DllExports
