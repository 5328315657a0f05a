// The capabilities a process was started with (an executable's file
// capabilities grant them to whoever runs it), and giving them up.
#pragma once

namespace vimbo {

// True when the process holds a capability in its permitted or effective set.
bool holdsCapabilities();
// Clears every set of the process's capabilities; false (errno set) on failure.
bool dropCapabilities();

} // namespace vimbo
