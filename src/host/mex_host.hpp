// The mex host's hooks for the gateways: the life of the interpreter's
// stream within one call.
#pragma once

namespace drivefit::mex_host {

// Forgets any stream state of an earlier call.
void begin_call();

// Hands the stream back to the interpreter so that its rand continues exactly
// after the last uniform this call drew. On the error path too.
void end_call();

}  // namespace drivefit::mex_host
