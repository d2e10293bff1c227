#include "views/view_windows.h"
