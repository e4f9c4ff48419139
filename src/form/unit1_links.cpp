#include "form/unit1.h"

void TForm1::Label4Click() {}
void TForm1::Label6Click() {}
void TForm1::Label8Click() {}
void TForm1::Label9Click() {}
void TForm1::Label10Click() {}
void TForm1::Label11Click() {}
void TForm1::Label12Click() {}
void TForm1::Button1Click() {}
void TForm1::Image1Click() {}
