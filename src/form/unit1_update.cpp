#include "form/unit1.h"

void TForm1::ButtonDowndateClick() {}
void TForm1::TimerjieyasuoTimer() {}
