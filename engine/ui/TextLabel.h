#pragma once
// Texts live with the other graphics.
#include "engine/ui/Graphic.h"
