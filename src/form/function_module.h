#pragma once

#include "platform/processes.h"
#include "store/channel_scan.h"

#include <QString>

// The status line after a scan that found COUNT channels.
QString ChannelCountStatusText(qsizetype count);

// The maker's chat-group number carried by the welcome and channel-count texts.
inline constexpr char16_t kGroupNumber[] = u"86402317";
