#include "DataMessage.h"
