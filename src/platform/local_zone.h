#pragma once

// Keeps the local time zone the system has at this moment for the rest of a short run. The C
// library otherwise looks at /etc/localtime again before each conversion of a local time (when
// TZ is not set), and an export converts millions; naming that file in TZ makes it read once.
// A TZ that is set already is left as it is.
void HoldLocalTimeZone();
