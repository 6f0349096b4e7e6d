// The Windows API as the library's Windows files include it: without the
// min and max macros and the rarely used parts, and Winsock 2 before
// <windows.h> (which would otherwise pull in the old Winsock 1 header).
// Private: never included by a public header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on
