#pragma once

#include <QString>

// TEXT as names are compared when case and width do not count: full-width letters and digits as
// their half-width forms, then case folded.
QString CaseAndWidthFolded(const QString& text);
