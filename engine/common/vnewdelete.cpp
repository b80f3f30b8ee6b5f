// Placeholder until the memory manager lands.
#include "include/vmemory.h"
