// The Win32 stand-in in one include: every part of platform/win32 that the
// system's code calls. Upper layers include this header, or the single
// headers they need.
#pragma once

#include "platform/mfc/WinTypes.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/Geometry.h"
#include "platform/win32/Events.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Messages.h"
#include "platform/win32/WindowRegistry.h"
