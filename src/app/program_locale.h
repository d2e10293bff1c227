// The program's locale, set once at start-up from the environment. No wx.
#pragma once

#include <string>

// Takes the locale from the environment (LC_ALL, LC_*, LANG), keeping
// LC_NUMERIC "C". When that gives no UTF-8 character type (nothing set,
// "C", "POSIX", a locale not installed, another encoding), LC_CTYPE becomes
// "C.UTF-8": names are UTF-8 whatever the environment says, and the filter's
// and the sort's letter case must fold beyond ASCII. Gives the LC_CTYPE name
// in force afterwards.
std::string UseEnvironmentLocale();
