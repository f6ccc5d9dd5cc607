#pragma once
// The system version string read as a single-precision number, as the
// version branches of the interface compare it.
namespace qv {

float systemVersionNumber();

}  // namespace qv
