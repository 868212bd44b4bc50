/*
 * Declares the greeting function, guarded against being included twice.
 */
#ifndef HELLO_H
#define HELLO_H

void greet(const char *who);

#endif
