// Background work that must yield the processor to the rest of the program.
#ifndef TALLYBOX_PLATFORM_THREAD_PRIORITY_H_
#define TALLYBOX_PLATFORM_THREAD_PRIORITY_H_

namespace tallybox::platform {

// Lowers the calling thread's scheduling priority (Linux: nice 10 for this
// thread alone; Windows: below normal), for good. Failure leaves it as it
// was: the work still runs, only less politely. Takes no lock.
void lowerThisThreadPriority();

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_THREAD_PRIORITY_H_
