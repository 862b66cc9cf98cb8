#pragma once
// The slider lives with the other selectables.
#include "engine/ui/Selectable.h"
