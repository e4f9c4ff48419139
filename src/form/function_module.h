#pragma once

#include "platform/processes.h"

#include <QString>

// Walks the folder PATH into the main form's three lists (appending; the caller empties them)
// and finally writes the channel count to the status line. Errors go to the caller.
void ScanChannelFolder(const QString& path);

// The status line after a walk that found COUNT channels.
QString ChannelCountStatusText(qsizetype count);

// The maker's chat-group number carried by the welcome and channel-count texts.
inline constexpr char16_t kGroupNumber[] = u"86402317";
