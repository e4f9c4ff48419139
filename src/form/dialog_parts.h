#pragma once

class QDialog;
class QDialogButtonBox;
class QLabel;

// The parts the program's small dialogs share.

// A hidden line for why OK was refused, in red, wrapped; shown by the dialog when it refuses.
QLabel* NewRefusalLabel(QDialog* dialog);

// 确定 and 取消, wired to the dialog's accept() and reject().
QDialogButtonBox* NewOkCancelButtons(QDialog* dialog);
