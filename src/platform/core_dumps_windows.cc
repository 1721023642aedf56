#include <windows.h>

#include "platform/core_dumps.h"

namespace kelvra::platform {

// Windows Error Reporting is what writes a crashed program's memory out;
// without the fault box it is not started for this process.
void DisableCoreDumps() {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace kelvra::platform
