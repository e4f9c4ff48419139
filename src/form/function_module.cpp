/*
 * Formats the scan status line from a channel count and kGroupNumber.
 */
#include "form/function_module.h"

QString ChannelCountStatusText(qsizetype count) {
    return QStringLiteral("共%1个频道 欢迎加入OstrelQQ群%2 ")
        .arg(count)
        .arg(QStringView(kGroupNumber));
}
