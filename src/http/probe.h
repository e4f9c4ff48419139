#pragma once

#include "http/connection_wait.h"
#include "http/route.h"

#include <QString>
#include <functional>

inline constexpr int kProbeTimeoutMs = 5000;

// Whether the server of an HTTP or HTTPS address can be reached: its name looked up with LOOKUP
// and a TCP connection made, both within timeoutMs, to its host and port (80, or 443 for https,
// when the address names none), or to the proxy that PROXIES set for it, since behind a proxy the
// server itself may be out of reach. Nothing is sent. The wait is cut into short slices, and
// whileWaiting (when set) runs between them: it may let window messages through, or throw to give
// up. When it fails, CAUSE (when set) gets why, as ConnectFailureCause words it (empty for an
// address that names no server).
bool InternetCheckConnection(const QString& address, int timeoutMs = kProbeTimeoutMs,
                             const ProxySettings& proxies = ProxySettings::FromEnvironment(),
                             const std::function<void()>& whileWaiting = {},
                             QString* cause = nullptr, const HostLookUp& lookUp = LookUpHost);
