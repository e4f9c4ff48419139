#pragma once

#include <QString>

inline constexpr int kProbeTimeoutMs = 5000;

// Whether the host of an HTTP address can be reached: a TCP connection to its host and port
// (80 when the address names none) made within timeoutMs. Nothing is sent.
bool InternetCheckConnection(const QString& address, int timeoutMs = kProbeTimeoutMs);
