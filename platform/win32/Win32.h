// The Win32 stand-in in one include: every part of platform/win32 that the
// system's code calls. Upper layers include this header, or the single
// headers they need.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/Geometry.h"
#include "platform/win32/Events.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Messages.h"
#include "platform/win32/WindowRegistry.h"
#include "platform/win32/LastError.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Files.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/FileTime.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Profile.h"
#include "platform/win32/Module.h"
#include "platform/win32/ModuleOrdinals.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/NetShare.h"
#include "platform/win32/Process.h"
#include "platform/win32/ShellPath.h"
#include "platform/win32/Volumes.h"
