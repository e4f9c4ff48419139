#include "form/unit1.h"

void TForm1::DownloadQVOXLIST() {}
void TForm1::IdHTTP1WorkBegin(qint64) {}
void TForm1::IdHTTP1Work(qint64) {}
void TForm1::IdHTTP1WorkEnd() {}
void TForm1::IdHTTP1Status(const QString&) {}
