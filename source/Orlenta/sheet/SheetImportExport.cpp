// The sheet's import and export commands: each hands over to its class in exchange/.
#include "Orlenta/exchange/PluExport.h"
#include "Orlenta/sheet/Orlentasheet.h"

void COrlentasheet::Export()
{
    CPluExport(*this).Run();
}
