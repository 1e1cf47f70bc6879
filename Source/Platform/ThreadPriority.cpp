/*
 * Lowers the calling thread to the system's idle class: background quality of service on macOS,
 * SCHED_IDLE with priority zero elsewhere.
 */
#include "ThreadPriority.h"

#include <pthread.h>

#if defined(__APPLE__)
#include <pthread/qos.h>
#else
#include <sched.h>
#endif

bool ThreadPriority::makeCurrentThreadBackground() noexcept
{
#if defined(__APPLE__)
    return pthread_set_qos_class_self_np (QOS_CLASS_BACKGROUND, 0) == 0;
#else
    const sched_param parameters {};
    return pthread_setschedparam (pthread_self(), SCHED_IDLE, &parameters) == 0;
#endif
}
