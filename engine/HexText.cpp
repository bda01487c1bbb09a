#include "HexText.h"
