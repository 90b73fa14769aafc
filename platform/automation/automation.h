// Automation values shared by the report engine and its neighbours: length-prefixed UTF-16
// strings (Bstr), the 16-byte Variant, 8-byte interface ids and the three operations every
// reference-counted object starts with. They are part of the engine's binary interface and
// declared there; this layer holds their code.
#pragma once

#include "engine/include/automation_values.h"
