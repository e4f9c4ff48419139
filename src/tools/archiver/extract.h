#pragma once

#include <QByteArray>

// Extracts every regular file of the archive at PATH (zip, RAR 4 or RAR 5) directly into the
// folder open as DESTINATION, under its base name, replacing whatever has that name. Each
// problem is said on standard error, naming the archive and the entry.
//
// Graded as in libarchive's examples: a warning is said and the work goes on; an entry that
// can't be written or read whole fails alone, and its partial file is removed, so no half file
// passes for a whole one; an archive that can't be opened or read any further stops, and the
// files it already gave stay. A skipped entry (link, program, script, no name) is said with its
// reason but is no failure: skipping it is the rule, not a fault of the archive. Returns false
// when anything failed.
bool ExtractArchive(const QByteArray& path, int destination);
