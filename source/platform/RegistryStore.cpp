// RegistryStore: being written
#include "platform/RegistryStore.h"
