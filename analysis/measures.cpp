#include "analysis/measures.h"
