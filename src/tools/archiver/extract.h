#pragma once

#include "guide/channel_choice.h"
#include "guide/guide_sources.h"
#include "tools/archiver/archiver_core.h"

#include <QByteArray>

// Extracts every regular file of the archive at PATH (zip, RAR 4 or RAR 5) directly into the
// folder open as DESTINATION, under its base name, replacing whatever has that name. The archive
// is read front to back through libarchive, never held whole. Each problem is said on standard
// error, naming the archive and the entry. A file that holds an XML document (plain, gzip- or
// xz-compressed), or a zip that holds one and nothing else, is no archive: it is unpacked as an
// XMLTV guide, merged with the other guides SOURCES names (ExtractGuideWithSources). A listing
// archive can't be merged with guides: with other sources named, it fails and nothing is
// unpacked.
//
// Every file's data is checked against the checksums and size its header stores (libarchive does
// so for compressed RAR data; this code for every RAR entry, CRC-32 and, in RAR 5, BLAKE2sp,
// and for every zip entry against its central record). A file that does not arrive whole and
// correct is removed again, so no half file passes for a whole one. A zip's entries must be
// those its central directory lists, in its order, each local header matching its record (offset,
// name, method, CRC and sizes): the first that does not stops the archive, which fails. An
// archive must end with its end record (zip: the central directory): one cut short fails even
// where the cut falls between entries. A warning is said and the work goes on; an entry that can't
// be written or read whole fails alone; an archive that can't be opened or read any further stops,
// and the files it already gave stay. A skipped entry (link, program, script, no name) is said
// with its reason but is no failure: skipping it is the rule, not a fault of the archive.
//
// USAGE counts toward LIMITS: the entry that would pass a limit is not written (a file begun is
// removed) and the result is LimitReached. A guide gives files only for the channels CHOICE
// chooses; the files of an archive are all written whatever it says.
ExtractResult ExtractArchive(const QByteArray& path, int destination, const RunLimits& limits,
                             RunUsage& usage, const ChannelChoice& choice = {},
                             const QList<MergedSource>& sources = {});
