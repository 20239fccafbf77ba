#pragma once

#include "util/TimeStamp.h"

// The platform's local clock: the local date and time, every field read at
// the same instant. Implemented once per platform (util/linux, util/win32).
CTimeStamp ReadLocalClock();
