// The C run-time library's low-level file I/O by file descriptor and its file search. The open and permission
// flags that Windows declares in <fcntl.h> and <sys/stat.h> are declared here as well: those header names
// belong to the host's C library on the stand-in. The sharing flags are in <share.h>, as on Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000

#define _S_IWRITE 0x0080
#define _S_IREAD 0x0100

#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20

#ifdef __cplusplus
extern "C"
{
#endif

    typedef int errno_t;
    typedef int64_t __time64_t;

    struct _wfinddata64_t
    {
        unsigned attrib;
        __time64_t time_create;
        __time64_t time_access;
        __time64_t time_write;
        int64_t size;
        wchar_t name[260];
    };

    errno_t _wsopen_s(int* pfh, const wchar_t* filename, int oflag, int shflag, int pmode);
    int _read(int fd, void* buffer, unsigned int count);
    int _write(int fd, const void* buffer, unsigned int count);
    int64_t _lseeki64(int fd, int64_t offset, int origin);
    int _close(int fd);
    // Makes fd2 refer to what fd1 refers to (closing fd2 first); 0, or -1 with errno set.
    int _dup2(int fd1, int fd2);
    int64_t _filelengthi64(int fd);
    int _wunlink(const wchar_t* filename);

    // Descriptors and the handles behind them (the standard descriptors: the console's handles).
    int _open_osfhandle(intptr_t osfhandle, int flags);
    intptr_t _get_osfhandle(int fd);

    intptr_t _wfindfirst64(const wchar_t* filespec, struct _wfinddata64_t* fileinfo);
    int _wfindnext64(intptr_t handle, struct _wfinddata64_t* fileinfo);
    int _findclose(intptr_t handle);

#ifdef __cplusplus
}
#endif
