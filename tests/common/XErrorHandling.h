#pragma once

namespace vyk::test
{
// A program that shows windows keeps an X error handler of its own, as the framework's stand-alone
// applications and every DAW do: Xlib's default one ends the program at the first error. The
// framework installs none outside a stand-alone application, nor does a plug-in, and in a host a
// window may vanish between two requests of the other copy of the framework (a plug-in's editor
// embedded in the host's window, as either closes). Installs one that reports the error on stderr
// and goes on.
void keepXErrorsFromEndingTheProgram();
} // namespace vyk::test
