/*
 * Returns the checkout folder compiled in through KORVANDA_SOURCE_TREE; without that macro,
 * compilation stops.
 */
#include "support/source_tree.h"

#ifndef KORVANDA_SOURCE_TREE
#error "KORVANDA_SOURCE_TREE names the checkout (tests/CMakeLists.txt)"
#endif

namespace kd::test {

std::filesystem::path SourceTree() { return KORVANDA_SOURCE_TREE; }

}  // namespace kd::test
