#include "analysis/export.h"
