#include "SetupLog.h"
