/*
 * Raises the soft open-file limit to the hard one on Unix, ignoring failures; elsewhere it does
 * nothing.
 */
#include "ground/OpenFileLimit.h"

#if defined(__unix__)
#include <sys/resource.h>
#endif

void RaiseOpenFileLimit() {
#if defined(__unix__)
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}
