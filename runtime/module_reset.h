// How far a module's reset goes: each module puts back its own state, called in turn by the one
// start and reset route of the program.
#pragma once

namespace quelmo {

// Start: the program's own state, as a start clears it. Whole: also what is set before a start
// and kept by it (keys waiting, a memory limit, the adapter found, the animation's colours).
enum class ModuleReset { Start, Whole };

}  // namespace quelmo
