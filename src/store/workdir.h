#pragma once

#include <QString>

// The working folder: "QVOXListTemp" under the user's data folder ($XDG_DATA_HOME, by default
// ~/.local/share), with a trailing '/'. Every path of the program is this followed by a name.
QString workingFolderPath();

// Why the user's data folder can't be used, or empty when it can: a setting it comes from
// ($XDG_DATA_HOME, else $HOME) that is no UTF-8 text. Paths are kept as text, and such bytes
// would come back from it as other characters, naming another folder.
QString DataFolderProblem();

// Creates the user's data folder and its missing parents, private to the user (mode 0700) as
// the XDG convention asks: a fresh account has no ~/.local/share yet. Failures are not
// reported; the working folder's own creation and the archiver's writing then tell.
void createDataFolder();

// Creates one folder level; fails without effect when it exists or its parent is missing.
// The result is deliberately not reported: what matters is whether the archiver can be written.
void createFolderOneLevel(const QString& path);
