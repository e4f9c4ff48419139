#include "http/tidhttp.h"
