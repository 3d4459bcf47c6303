#include "display/graphics.h"

#include <gtest/gtest.h>
