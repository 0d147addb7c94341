// CodePage: being written
#include "platform/CodePage.h"
