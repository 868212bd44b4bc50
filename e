vorel:  Error -- No `makefile' present
