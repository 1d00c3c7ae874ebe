// Whether a folder belongs to the machine: the elevated launcher writes the package into a shared folder, so
// a folder that another account owns or that others may write in could be used to swap the package.
#pragma once

#include <windows.h>

#include <string>

// ERROR_SUCCESS when the folder's owner is this account, the administrators or the system, and no other
// account is allowed to write in it; ERROR_ACCESS_DENIED when it is not; else the error of reading its
// security.
DWORD CheckFolderIsTrusted(const std::wstring& folder);
