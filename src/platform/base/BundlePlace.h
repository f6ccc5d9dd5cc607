#pragma once
// Where the application's bundle lies. An installed program finds it in
// share/qvideo beside its own folder (P/bin/qvideo reads P/share/qvideo); a
// build's programs, in its bin/ and tests/, find the build's share/qvideo, a
// link to the checkout's resources/ that the configuration makes. No path
// is compiled in.
#include <string>

namespace qv {

class Bundle;

// $QVIDEO_RESOURCES when set, else share/qvideo beside the running
// program's folder: what Bundle::main() reads.
std::string defaultResourcePath();
// Whether a bundle's folder holds the application's resources (their
// Info.plist): a program copied away from them finds none.
bool holdsResources(const Bundle& bundle);

}  // namespace qv
