#pragma once

#include <QString>

// The channel files a user has, kept while an update replaces them: hard links (no copying) in
// a folder beside the working folder, "QVOXListTemp.kept/", under the same relative paths, by
// the bytes of their names (a name that is not UTF-8 is kept as it is). The clean-up script
// never reaches that folder, so the schedules survive an update that fails. The guide's details
// store (store/guide_details_schema.h) goes and comes back with them.
//
// The update is a transaction recorded in a journal beside the working folder,
// "QVOXListTemp.journal", out of reach of the scripts and the archiver:
//   - the journal is written (durably) once the keep is complete, before anything is deleted;
//   - a commit record replaces it once the new list is complete, and only then is the keep
//     dropped and the journal removed;
//   - an update that fails puts the kept files back, and only then removes the journal.
// So, whenever the program ends (quit, kill, power loss), the next start finds either no journal
// (the folder holds a complete set), a commit (the new set is complete) or a journal without one
// (the kept set is complete, and is put back whatever the working folder holds).

// The keep folder of WORKDIR (which ends in '/'), with a trailing '/'.
QString KeptChannelsFolder(const QString& workDir);

// The journal of WORKDIR's update: beside the folder, never inside it.
QString UpdateJournalPath(const QString& workDir);

// The journal's records, each durable (the file and its folder flushed) when the call returns.
// Raises TelmoraError when the journal can't be written.
enum class JournalPhase { Kept, Committed };
void WriteUpdateJournal(const QString& workDir, JournalPhase phase);
// Removes the journal, durably: from then on the working folder holds the one set.
void RemoveUpdateJournal(const QString& workDir);

// Keeps every channel file below WORKDIR and writes the journal. A journal left by an update that
// never finished means the keep holds the last complete set: it is kept as it is. Raises
// TelmoraError, naming the file and why, when a file can't be kept; the partial keep is dropped
// and no journal written, so WORKDIR is then to be left untouched.
void KeepChannelFiles(const QString& workDir);

// Puts the kept files back in place of whatever channel files WORKDIR now holds, then drops the
// keep and the journal. With no journal, WORKDIR is left as it is. Raises TelmoraError when a
// file can't be put back; the keep and the journal then stay for the next start.
void RestoreChannelFiles(const QString& workDir);

// The update brought a complete new list: makes it durable, records the commit, then drops the
// keep and the journal.
void CommitNewChannels(const QString& workDir);

// At start, after a program ended mid-update: a journal without a commit puts the kept files
// back, one with a commit drops them. A keep without a journal was never complete: WORKDIR was
// not touched, unless it holds no channel file at all (a keep from before the journal), in which
// case the keep is put back.
void RecoverKeptChannels(const QString& workDir);
