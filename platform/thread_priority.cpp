#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumbra {

void SetCurrentThreadBelowNormal(bool bBelowNormal) {
    // On Linux the nice value of a normal thread is per thread, addressed by
    // its thread id.
    auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, bBelowNormal ? 5 : 0);
}

}  // namespace lumbra
