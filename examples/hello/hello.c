/*
 * Prints one greeting line, "hello, " plus the given name.
 */
#include <stdio.h>

#include "hello.h"

void greet(const char *who) { printf("hello, %s\n", who); }
