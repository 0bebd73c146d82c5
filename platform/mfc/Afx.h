// The class-library stand-in in one include: every part of platform/mfc that
// the system's code uses. Code of the upper layers includes this header, or
// the single headers it needs.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/List.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/Map.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/CriticalSection.h"
#include "platform/mfc/WaitCursor.h"
#include "platform/mfc/Wnd.h"
#include "platform/mfc/WinThread.h"
