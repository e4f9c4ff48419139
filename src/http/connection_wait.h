#pragma once

#include "http/failure_cause.h"
#include "http/ip_address.h"

#include <QDeadlineTimer>
#include <QList>
#include <functional>

// Connects to ADDRESS:PORT: the connected descriptor (non-blocking, closed on exec), or -1 with
// ERROR and FAILURE set when the connection fails or DEADLINE passes. The wait is cut into slices
// of sliceMs, and whileWaiting runs between them (it may let window messages through, or throw to
// give up: the descriptor is then closed).
int ConnectWithin(const IpAddress& address, quint16 port, QDeadlineTimer deadline, int sliceMs,
                  const std::function<void()>& whileWaiting, QString& error,
                  ConnectFailure& failure);

// How a host's addresses are found: LookUpHost, or a test's stand-in. It runs on a thread of its
// own, and must not refer to anything its caller may free.
using HostLookUp = std::function<QList<IpAddress>(const QString& host)>;

// The addresses LOOKUP finds for HOST, found on a thread of its own so the wait can be cut into
// slices of sliceMs with whileWaiting between them, as ConnectWithin's is. Empty with TIMEDOUT
// set when DEADLINE passes first: the look-up is then abandoned, and its thread ends whenever
// the resolver answers, touching nothing of the caller's. A throw from whileWaiting abandons it
// the same way.
QList<IpAddress> LookUpWithin(const QString& host, const HostLookUp& lookUp,
                              QDeadlineTimer deadline, int sliceMs,
                              const std::function<void()>& whileWaiting, bool& timedOut);
