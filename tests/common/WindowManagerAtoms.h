#pragma once

namespace vyk::test
{
// A bare X server (as under xvfb-run) has no window manager, so the window-manager atoms that the
// framework only looks up do not exist yet and windows would be created with a null property.
// Creates them once and keeps the connection open so that the server keeps them.
void createWindowManagerAtoms();
} // namespace vyk::test
