// The COM stand-in in one include: per-thread initialisation and _com_error.
#pragma once

#include "platform/com/ComInit.h"
#include "platform/com/ComError.h"
