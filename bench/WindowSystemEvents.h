#pragma once

namespace vyk::bench
{
// Message thread. From now on, every request that the framework makes of the window system waits
// for the server to have handled it, on the framework's connection whether it is open already or
// opens later. So whatever the server sends (replies, events) is read at the same points of the
// program in every run, not whenever it happens to arrive; the client library's allocations then
// come in the same order too, and so do the instruction counts of everything that allocates after.
void synchroniseWindowSystem();

// Message thread. Waits until the window system has answered every request made so far (a
// window's map and its exposure, the completion of each paint copied to a window through shared
// memory), then hands the events it sent to the framework's handler for them. Unlike a turn of
// the message loop, it delivers nothing else: no timer, no posted message. Returns the number of
// events handled (0 where there is no X display).
int takeWindowSystemEvents();
} // namespace vyk::bench
