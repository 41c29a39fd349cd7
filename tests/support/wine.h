// Whether the test runs under Wine rather than on Windows itself: for the few places where Wine
// is known to differ from Windows, so that a test says so instead of failing.
#pragma once

#ifdef _WIN32
#include <windows.h>

inline bool runsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}
#else
inline bool runsUnderWine() {
    return false;
}
#endif
