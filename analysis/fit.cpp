#include "analysis/fit.h"
