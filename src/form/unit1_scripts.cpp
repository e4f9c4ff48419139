#include "form/unit1.h"

void TForm1::Button_DelFileClick() {}
void TForm1::WriteExtractionScript() {}
