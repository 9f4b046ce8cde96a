// The headless Windows core.
#include "windows/styles.h"
