#pragma once
// The machine's clock gives a local date and time (Window::localNow), the one the audit stamp
// is written from.
#include "core/stamp/stamp_text.h"
