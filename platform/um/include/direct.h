// The C run-time library's directory calls.
#pragma once

#ifdef __cplusplus
extern "C"
{
#endif

    int _wmkdir(const wchar_t* dirname);

#ifdef __cplusplus
}
#endif
