#include "platform/local_zone.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

void HoldLocalTimeZone() {
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    // The leading colon names a zone file, the one the C library reads when TZ is not set, and
    // which Qt takes for the system's zone as well.
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}
