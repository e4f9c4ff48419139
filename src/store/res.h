#pragma once

#include <QString>

// Writes the program's resource NAME of TYPE (looked up without regard to case) to PATH,
// creating the file or replacing its whole content, with the run bit set. Raises TelmoraError
// "Resource NAME not found", or a creation error naming the path and the system's reason.
void ExtractResourceToFile(const QString& name, const QString& type, const QString& path);
