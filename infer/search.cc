#include "infer/search.h"
// To be written with inference.
