// Ini: being written
#include "platform/Ini.h"
