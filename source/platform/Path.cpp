// Path: being written
#include "platform/Path.h"
