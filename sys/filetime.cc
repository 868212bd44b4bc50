#include "sys/filetime.h"
// To be written with the make engine.
