#include "infer/paths.h"
// To be written with the make engine.
