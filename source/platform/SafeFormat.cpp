// SafeFormat: being written
#include "platform/SafeFormat.h"
