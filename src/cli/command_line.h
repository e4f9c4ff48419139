#pragma once

#include <QStringList>

// Whether ARGUMENTS (the program's, its own path first) ask for a command-line run rather than
// the window: any argument other than the display options Qt's window programs take itself
// ("-platform offscreen", "-style fusion", "-reverse", ...). Decided before any application
// object exists, so that a command-line run never needs a display.
bool WantsCommandLine(const QStringList& arguments);

// Runs the command line ARGUMENTS (--list, --show, --now, --search, --export-xmltv, --help,
// --version; --json, --at) over the working folder, which it only reads, writing to the standard
// streams. Returns the process's exit status: 0 on success, 1 when something failed or the
// output could not be written (said on the error stream; a reader that went away ends the run
// quietly), 2 when --export-xmltv names something other than a regular file, which is never
// replaced, 3 when the working folder holds no schedules. Names and texts of the listing reach
// the terminal with their control characters escaped.
int RunCommandLine(const QStringList& arguments);
