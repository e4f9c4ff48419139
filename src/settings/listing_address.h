#pragma once

#include <QString>

// The listing address the user sets, kept across starts in the user's config folder
// ($XDG_CONFIG_HOME/Telmora/Telmora.conf); empty when none is set. It may hold several sources,
// one a line (see listing_sources.h).
QString SavedListingAddress();
// Keeps ADDRESS (one or more sources, one a line) as the user's listing address; an empty one
// goes back to the built-in address.
// Raises TelmoraError when the setting can't be written.
void SaveListingAddress(const QString& address);

// Why ADDRESS can't serve as a listing address, as the user is told it; empty when it can.
// Only http:// and https:// addresses with a host are taken, without a user name or password
// (it would be kept in the clear). An empty address is fine: it means the built-in one.
QString ListingAddressProblem(const QString& address);

// The listing address in use: TELMORA_LISTING_URL when set, else the user's, else BUILTIN. The
// sources of a setting that holds several are separated by blanks, as the variable takes them.
QString ListingAddress(const QString& builtIn);

// The address the network check probes before a download: TELMORA_PROBE_URL when set; for a
// listing address of the user's (TELMORA_LISTING_URL or the one they set), its (first) source's
// own host and port; else BUILTINPROBE.
QString ProbeAddress(const QString& builtInProbe);
// The address the network check probes before the download of one source at ADDRESS:
// TELMORA_PROBE_URL when set, else that address's own host and port.
QString SourceProbeAddress(const QString& address);
