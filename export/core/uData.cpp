#include "uData.h"
