// Keeping the keys the process holds out of crash dumps.
#pragma once

namespace kelvra::platform {

// Stops the operating system from writing a memory image of this process
// when it crashes, and other programs of the same user from reading its
// memory, as secret-holding agents do. Best effort: a refusal leaves things
// as they were.
void DisableCoreDumps();

}  // namespace kelvra::platform
