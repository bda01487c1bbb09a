#include "ProgrammeSummary.h"
