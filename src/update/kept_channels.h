#pragma once

#include <QString>

// The channel files a user has, kept while an update replaces them: hard links (no copying) in
// a folder beside the working folder, "QVOXListTemp.kept/", under the same relative paths. The
// clean-up script never reaches that folder, so the schedules survive an update that fails.
// The guide's details store (store/guide_details_schema.h) goes and comes back with them.

// The keep folder of WORKDIR (which ends in '/'), with a trailing '/'.
QString KeptChannelsFolder(const QString& workDir);

// Keeps every channel file below WORKDIR. A keep left by an update that never finished is kept
// as it is: it holds the last complete set. Raises TelmoraError when a file can't be kept.
void KeepChannelFiles(const QString& workDir);

// Puts the kept files back in place of whatever channel files WORKDIR now holds, then drops
// the keep. With nothing kept, WORKDIR is left as it is.
void RestoreChannelFiles(const QString& workDir);

// Drops the keep: the update brought new channel files.
void DropKeptChannels(const QString& workDir);

// After a program ended mid-update: restores the kept files when WORKDIR holds no channel
// file, else drops them.
void RecoverKeptChannels(const QString& workDir);
