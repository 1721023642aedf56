#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/core_dumps.h"

namespace kelvra::platform {

void DisableCoreDumps() {
  // Both: the kernel leaves the limit to the collector when cores are piped
  // to one (systemd-coredump, apport), while a process that is not dumpable
  // gets no core at all and cannot be attached to by a debugger of the same
  // user.
  const rlimit none{0, 0};
  (void)setrlimit(RLIMIT_CORE, &none);
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace kelvra::platform
