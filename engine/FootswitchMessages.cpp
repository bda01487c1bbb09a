#include "FootswitchMessages.h"
