#pragma once

namespace vyk::test
{
// A program that shows windows keeps an X error handler of its own, as the framework's stand-alone
// applications and every DAW do: Xlib's default one ends the program at the first error. The
// framework installs none outside a stand-alone application, nor does a plug-in. Xlib keeps one
// handler for the whole process, so this one sees the errors of every display connection: the
// test's own, the framework's and, in a host test, those of the plug-in's copy of the framework,
// on whichever thread reads them.
//
// BadWindow is what a request about a window that vanished between two requests gets (a plug-in's
// editor embedded in the host's window, as either closes): it is reported on stderr and the
// program goes on. Any other error is a fault of whoever made the request (a BadMatch or a
// BadDrawable from an editor), and fails the running test with the error's text, its request and
// its resource. One that arrives while no test runs (before the first, between two, after the
// last, as the framework shuts down) is reported on stderr and counted; the program's exit status
// then says so (see xErrorsOutsideTests).
void failTestsOnXErrors();

// The errors that failed no test because none was running.
int xErrorsOutsideTests();

// Every error the handler has taken so far, BadWindow included: a test that makes a request on the
// framework's own connection runs the message loop until the error has been read.
int xErrorsSeen();
} // namespace vyk::test
