#include "make/setdir.h"
// To be written with the make engine.
