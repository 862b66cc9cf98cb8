#pragma once
// The button lives with the other selectables.
#include "engine/ui/Selectable.h"
