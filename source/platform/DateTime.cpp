// DateTime: being written
#include "platform/DateTime.h"
