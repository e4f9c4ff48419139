#pragma once

class QDialog;
class QDialogButtonBox;
class QLabel;
class QString;

// The parts the program's small dialogs share.

// A hidden line for why OK was refused, in red, wrapped; shown by the dialog when it refuses.
QLabel* NewRefusalLabel(QDialog* dialog);

// Shows TEXT in the refusal line LABEL. A wrapped introduction's minimum height is only a guess;
// the dialog grows to the height its width needs, so the message never lands on top of the text
// above it.
void ShowRefusal(QLabel* label, const QString& text);

// 确定 and 取消, wired to the dialog's accept() and reject().
QDialogButtonBox* NewOkCancelButtons(QDialog* dialog);
