// The time limit on a call into module code, kept by one watchdog thread for every thread that
// calls modules. Arming and disarming cost no system call: the calling thread writes a record of
// its own, and the watchdog, which looks at the records every few milliseconds while a call is
// armed (and sleeps while none is), sends SIGALRM to exactly the thread whose call ran out.
//
// A call is timed from the moment the watchdog first sees it armed, so it is stopped between its
// limit and its limit plus two polling periods (kCallWatchdogPeriodSeconds each) after it began.
#pragma once

namespace pp {

inline constexpr double kCallWatchdogPeriodSeconds = 0.005;

// Arms the calling thread's limit: unless disarmed before, the thread receives SIGALRM once after
// `seconds`. No limit when `seconds` is not positive. The SIGALRM handler must be installed.
void arm_call_watchdog(double seconds);
void disarm_call_watchdog();

// For the SIGALRM handler: whether the signal is the watchdog's for the call armed on this thread
// now. A signal that comes late, for a call that has ended since, is not.
bool call_watchdog_expired();

}  // namespace pp
