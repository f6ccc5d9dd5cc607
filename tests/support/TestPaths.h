#pragma once
// Where a test program finds its build and the checkout, read when it runs
// rather than compiled in (a checkout's path in an object would keep every
// other checkout from the compiler cache's copy of it). A test program lies
// in its build's tests/ folder; the build's share/qvideo links to the
// checkout's resources/ (the top CMakeLists.txt).
#include <string>

namespace qv::test {

// The build folder (build/, holding bin/ and tests/).
const std::string& buildDir();
// The checkout's root and its resources/ folder.
const std::string& sourceDir();
const std::string& resourcesDir();

}  // namespace qv::test
