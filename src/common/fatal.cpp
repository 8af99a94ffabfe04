// Empty until the build list drops it: the fatal end is a platform service (platform/fatal.h),
// since ending a process is the system's business and common code calls nothing above it.
