#pragma once

#include "http/failure_cause.h"
#include "http/ip_address.h"

#include <QDeadlineTimer>
#include <functional>

// Connects to ADDRESS:PORT: the connected descriptor (non-blocking, closed on exec), or -1 with
// ERROR and FAILURE set when the connection fails or DEADLINE passes. The wait is cut into slices
// of sliceMs, and whileWaiting runs between them (it may let window messages through, or throw to
// give up: the descriptor is then closed).
int ConnectWithin(const IpAddress& address, quint16 port, QDeadlineTimer deadline, int sliceMs,
                  const std::function<void()>& whileWaiting, QString& error,
                  ConnectFailure& failure);
