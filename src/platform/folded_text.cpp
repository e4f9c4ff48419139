/*
 * Folds text for comparison: NFKC normalization, then Unicode case folding.
 */
#include "platform/folded_text.h"

QString CaseAndWidthFolded(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}
