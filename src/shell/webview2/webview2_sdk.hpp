// The WebView2 SDK's interfaces as MinGW-w64 compiles them: the SDK's own header, and the
// interface ids that its MSVC-only __declspec(uuid) would give, declared for __uuidof from that
// same header at configure time (cmake/webview2.cmake).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <WebView2.h>

#include "webview2_uuids.h"
