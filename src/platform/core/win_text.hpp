// Windows text conversions shared by the platform layer: UTF-8 <-> UTF-16,
// the system's message for an error code, the current user's identifier.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>

namespace vt {

std::wstring widen(const std::string& s);
std::string narrow(const std::wstring& w);
// The system's text for an error code, without the number.
std::string windows_error_text(DWORD code);
// The current user's security identifier as text ("S-1-5-21-…"); empty when
// the process token cannot tell.
std::wstring windows_user_sid();

}  // namespace vt
#endif
