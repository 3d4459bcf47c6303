#include "display/graphics_start.h"

#include <gtest/gtest.h>
