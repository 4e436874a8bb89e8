#pragma once
// Puts the web-service client behind the calls that the Mac adapter makes to the service on its
// own (releasing device management, saying that protection stopped). Called once at start-up,
// before any queue runs.

namespace quindle {

void connectServiceCalls();

}  // namespace quindle
