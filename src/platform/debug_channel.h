// The platform's own debugger channel, under DebugOutput (platform.h): implemented once per
// platform (platform_posix.cpp, platform_win32.cpp). Only debug_output.cpp calls it.
#ifndef RESPACK_PLATFORM_DEBUG_CHANNEL_H_
#define RESPACK_PLATFORM_DEBUG_CHANNEL_H_

namespace respack {

namespace platform {

// Sends one message to the channel: OutputDebugStringA on Windows, one line on standard error on
// POSIX.
void WriteDebugChannel(const char* message);

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_DEBUG_CHANNEL_H_
