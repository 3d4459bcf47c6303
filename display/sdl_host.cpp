// Placeholder until the window work lands.
#include "display/sdl_host.h"

namespace quelmo {

std::unique_ptr<VideoBios> ProbeSdlVideo() { return std::make_unique<FixedVideoBios>(0x00, false); }
std::unique_ptr<Host> MakeSdlHost() { return std::make_unique<NullHost>(); }

}  // namespace quelmo
