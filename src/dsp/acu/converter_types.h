// The shape of a sample converter lives with the sample formats, where the callbacks can name it.
#pragma once

#include "base/converter_types.h"
