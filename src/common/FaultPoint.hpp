#pragma once

#include <string_view>

namespace zd {

// A named point in a write that the crash tests kill the process at. Only a
// build with tests compiles the check in: there the environment variable
// ZODAVIZI_KILL_AT ("name" or "name:N") makes the N-th pass (the first by
// default) through the point of that name end the process with SIGKILL.
// In every other build it does nothing. noexcept.
void FaultPoint(std::string_view name) noexcept;

} // namespace zd
