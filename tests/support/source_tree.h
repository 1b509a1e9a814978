// Where the tests find the checkout's own files (fixtures, examples, resources). The build names the folder;
// a path taken from __FILE__ would name whichever checkout a shared compiler cache first built the object in.
#pragma once

#include <filesystem>

namespace kd::test {

// The checkout's top folder.
std::filesystem::path SourceTree();

}  // namespace kd::test
