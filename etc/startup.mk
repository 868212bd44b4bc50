# Start-up file of vorel.
#
# Read after the built-in configuration and before your makefile, so
# everything here is a default: redefine any macro in your makefile, or on
# the command line (NAME=value), and add or replace rules as you like.
# vorel finds this file as $(ROOTDIR)/etc/startup.mk; set MAKESTARTUP in
# the environment to read another one, or give -r to read none.
#
# The tools and their flags are defined with "*=", which defines a macro
# only when it is not defined yet: a value given on the command line
# (vorel CC=clang CFLAGS=-O2) is kept, without a warning that it cannot be
# redefined.
#
# Macros that vorel itself reads (SHELL, SHELLFLAGS, GROUPSHELL, ...) are
# bound to internal settings, which take the macro's stored text as it is.
# They are therefore assigned with ":=", so that what is stored is the
# expanded value.


# ---------------------------------------------------------------------------
# Shells

# Commands that need a shell run as $(SHELL) $(SHELLFLAGS) 'command'.
SHELL       := /bin/sh
SHELLFLAGS  := -c

# A group recipe (lines between "[" and "]") is written to a temporary file
# ending in $(GROUPSUFFIX), which $(GROUPSHELL) then runs.
GROUPSHELL  := $(SHELL)
GROUPSUFFIX := .sh

# A command holding any of these characters goes through $(SHELL); any
# other command is split into words and run directly, which is faster.
# They are the characters of shell syntax: quotes and the backslash,
# variables and command substitution, separators, pipes and redirections,
# subshells and groups, patterns, the home directory, comments, assignments
# and negation. ("$$" stands for "$", "{{" and "}}" for braces, "\#" for
# "#"; a newline cannot be written in a macro and so is not among them.)
SHELLMETAS  := "'\`$$;&|<>(){{}}*?[]~\#=!


# ---------------------------------------------------------------------------
# Line length

# The longest logical line that vorel reads, continuation lines joined. The
# built-in 2046 is too short for what compilers write here: the dependency
# file of one C++ source that includes a few standard headers (cc -MD) is
# a single line of several thousand characters, and so is a list of a few
# hundred objects continued over many lines.
MAXLINELENGTH := 1048576


# ---------------------------------------------------------------------------
# Makefiles
#
# Without -f, vorel reads the first of makefile.mk and makefile that
# exists. File names tell upper from lower case here, so Makefile, the
# usual name on this system, is looked for after them.

.MAKEFILES : Makefile


# ---------------------------------------------------------------------------
# Recursive runs: $(MAKE) runs this vorel again with the same options.

MAKE     *= $(MAKECMD) $(MFLAGS)


# ---------------------------------------------------------------------------
# Tools and flags from the environment
#
# As with other make programs, the usual tool and flag variables are taken
# from the environment when they are set there: CC=clang CFLAGS=-g vorel.
# An assignment in your makefile still replaces such a value, and one on
# the command line beats both. (-E or -e imports the whole environment.)

# The import runs silent: a name also given on the command line keeps the
# command line's value, and saying that it "cannot be redefined" would only
# be noise. -s, if given, stays in force.
_STARTUP_SILENT := $(.SILENT)
.SILENT := y
.IMPORT .IGNORE : CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LDLIBS AR ARFLAGS
.SILENT := $(_STARTUP_SILENT)


# ---------------------------------------------------------------------------
# Tools and their flags

CC       *= cc
CXX      *= c++
CPP      *= $(CC) -E
AS       *= as
AR       *= ar
YACC     *= yacc
LEX      *= lex
RM       *= rm -f

CFLAGS   *=
CXXFLAGS *=
CPPFLAGS *=
ASFLAGS  *=
LDFLAGS  *=
LDLIBS   *=
ARFLAGS  *= rcs
YFLAGS   *=
LFLAGS   *=


# ---------------------------------------------------------------------------
# Objects
#
# An object comes from the source of the same stem. The objects are
# .PRECIOUS: a program's recipe names all its objects ($&), so none of
# them may be removed as an intermediate file once the program is linked.
# When two sources of one object exist (foo.c and foo.s, say), vorel stops
# and asks you to resolve the choice: give that object a rule of its own.

%.o .PRECIOUS : %.c
	$(CC) $(CPPFLAGS) $(CFLAGS) $(DEPFLAGS) -c -o $@ $<

%.o .PRECIOUS : %.cc
	$(CXX) $(CPPFLAGS) $(CXXFLAGS) $(DEPFLAGS) -c -o $@ $<

%.o .PRECIOUS : %.cpp
	$(CXX) $(CPPFLAGS) $(CXXFLAGS) $(DEPFLAGS) -c -o $@ $<

%.o .PRECIOUS : %.cxx
	$(CXX) $(CPPFLAGS) $(CXXFLAGS) $(DEPFLAGS) -c -o $@ $<

# Plain assembler, and assembler that goes through the C preprocessor.
%.o .PRECIOUS : %.s
	$(AS) $(ASFLAGS) -o $@ $<

%.o .PRECIOUS : %.S
	$(CC) $(CPPFLAGS) $(ASFLAGS) -c -o $@ $<


# ---------------------------------------------------------------------------
# Header dependencies
#
# The C and C++ rules above ask the compiler, with $(DEPFLAGS), to write
# beside each object the list of the headers it read: foo.o gets foo.d.
# Before vorel decides whether foo.o is up to date it reads that file back:
# .DEPFILE.o is the suffix that replaces an object's own to name it. So an
# edited header makes every object that includes it again, with no line of
# your own. A header that foo.d names but that has since been deleted (and
# that no rule makes) only makes foo.o again, which writes foo.d anew.
# Names repeated in such a file are taken once, without a warning.
#
# Set .DEPFILE.o to nothing (vorel .DEPFILE.o=) to turn all of this off:
# no dependency file is then written or read.

.DEPFILE.o *= .d
DEPFLAGS   *= $(!null,$(.DEPFILE.o) -MMD)


# ---------------------------------------------------------------------------
# Programs
#
# A program named after one of its objects is linked from all of its
# prerequisites: with "hello : main.o hello.o" and no recipe, hello is
# linked from main.o and hello.o.
#
# The link runs $(CC), which does not add the C++ library by itself: for a
# program with C++ objects, set LDLIBS = -lstdc++ (or give it a recipe of
# its own that links with $(CXX)).

% : %.o
	$(CC) $(CFLAGS) $(LDFLAGS) -o $@ $& $(LDLIBS)


# ---------------------------------------------------------------------------
# Generated C sources
#
# foo.o is made from foo.y (or foo.l) through foo.c. The generated foo.c is
# an intermediate file: .REMOVE deletes it once foo.o is made.

%.c : %.y
	$(YACC) $(YFLAGS) $<
	mv y.tab.c $@

%.c : %.l
	$(LEX) $(LFLAGS) $<
	mv lex.yy.c $@

# The intermediate files to delete are the prerequisites of .REMOVE, in $<.
.REMOVE :
	$(RM) $<


# ---------------------------------------------------------------------------
# Libraries
#
# A library target, lib.a : a.o b.o (or lib.a(a.o) lib.a(b.o) as a
# prerequisite elsewhere), is a .LIBRARY whose prerequisites are its
# members; the members newer than the library are put into it.
#
# vorel reads the archive: a member is up to date when its object file is
# no newer than the time the archive records for it. The archiver here
# records no times unless asked (its deterministic mode writes 0 for every
# member, and each run would then put every member in again), so the rule
# asks it for the object files' own times with $(ARTIMES), the "U"
# modifier. Set ARTIMES to nothing for an archiver that records times
# anyway and has no such modifier.

ARTIMES  *= U

%.a .LIBRARY .PRECIOUS :
	$(AR) $(ARFLAGS)$(ARTIMES) $@ $?
