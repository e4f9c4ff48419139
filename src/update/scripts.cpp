#include "update/scripts.h"
