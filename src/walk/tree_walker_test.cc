#include "walk/tree_walker.h"
#include <gtest/gtest.h>
TEST(TreeWalker, Placeholder) {}
